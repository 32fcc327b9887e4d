#pragma once

// Peak envelope follower behind the level meters: instant attack, exponential release.
// Standard library only, so it can be tested and benchmarked without the framework.
class PeakLevelDetector
{
public:
    explicit PeakLevelDetector (float sampleRateToUse);

    // Re-rates the release for a new sample rate and starts the envelope again from silence.
    void setSampleRate (float sampleRateToUse);

    // One envelope update; returns the new envelope. Inline: the meter runs it twice per sample.
    float processSample (float input) noexcept
    {
        // A NaN input fails the comparison and takes the release path, as any non-rising input does.
        const auto coefficient = input > envelope ? attackCoefficient : releaseCoefficient;
        envelope = (input - envelope) * coefficient + envelope;
        return envelope;
    }

    float getEnvelope() const noexcept { return envelope; }
    float getReleaseCoefficient() const noexcept { return releaseCoefficient; }
    float getSampleRate() const noexcept { return sampleRate; }

private:
    float sampleRate = 0.0f;
    float envelope = 0.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 0.0f;
    float releaseTime = 0.1f;
};
