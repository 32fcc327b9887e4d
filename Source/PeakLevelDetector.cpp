#include "PeakLevelDetector.h"

#include <cmath>

PeakLevelDetector::PeakLevelDetector (float sampleRateToUse)
{
    releaseTime = 0.1f;
    setSampleRate (sampleRateToUse);
}

void PeakLevelDetector::setSampleRate (float sampleRateToUse)
{
    sampleRate = sampleRateToUse;
    envelope = 0.0f;
    attackCoefficient = 1.0f;
    releaseCoefficient = 1.0f - std::exp (-1.0f / (releaseTime * sampleRate));
}

float PeakLevelDetector::processSample (float input)
{
    // A NaN input fails the comparison and takes the release path, as any non-rising input does.
    const auto coefficient = input > envelope ? attackCoefficient : releaseCoefficient;
    envelope = (input - envelope) * coefficient + envelope;
    return envelope;
}
