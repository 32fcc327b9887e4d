/*
 * Derives the release coefficient, about 0.000227 at 44100 Hz, from releaseTime, which must
 * therefore be set before setSampleRate() runs.
 */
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
