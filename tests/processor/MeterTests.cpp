// The peak envelope behind the meters and the meter value the processor publishes.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST (PeakLevelDetector, ReleaseCoefficientFollowsTheRate)
{
    const std::pair<float, float> cases[] = { { 44100.0f, 2.27e-4f }, { 48000.0f, 2.08e-4f }, { 96000.0f, 1.04e-4f } };
    for (const auto& [rate, approximately] : cases)
    {
        PeakLevelDetector detector (rate);
        EXPECT_NEAR (detector.getReleaseCoefficient(), approximately, 0.01e-4f) << rate;
        EXPECT_EQ (detector.getEnvelope(), 0.0f);
    }
}

TEST (PeakLevelDetector, RisesAtOnceAndReleasesTowardsTheInput)
{
    PeakLevelDetector detector (48000.0f);
    EXPECT_EQ (detector.processSample (0.8f), 0.8f);
    const auto r = detector.getReleaseCoefficient();
    EXPECT_EQ (detector.processSample (0.2f), (0.2f - 0.8f) * r + 0.8f);

    detector.setSampleRate (44100.0f);
    EXPECT_EQ (detector.getEnvelope(), 0.0f);
}

TEST (PeakLevelDetector, ANaNInputStaysUntilTheRateIsSetAgain)
{
    PeakLevelDetector detector (48000.0f);
    detector.processSample (std::nanf (""));
    EXPECT_TRUE (std::isnan (detector.processSample (0.5f)));
    detector.setSampleRate (48000.0f);
    EXPECT_EQ (detector.processSample (0.5f), 0.5f);
}

// A processor whose output is its input, so the meter sees exactly the levels a test feeds: no
// model, P2 with OverDrive engaged (+2 dB on both paths), the processed path silent, the dry copy
// at 0 dB net and the output trim taking the +2 dB back.
class TransparentProcessor
{
public:
    TransparentProcessor (double rate, int blockSize)
        : block (2, blockSize)
    {
        processor.prepareToPlay (rate, blockSize);
        processor.modelFiles[0].deleteFile();
        const std::pair<const char*, float> settings[] = { { "typeTbutton", 0.0f },     { "typeP2button", 1.0f },
                                                           { "overDriveButton", 0.0f }, { "outputKnob", 0.0f },
                                                           { "drymixKnob", 2.0f },      { "outtrimKnob", -2.0f } };
        for (const auto& [id, value] : settings)
            qmtest::setRaw (processor, id, value);
    }

    // Renders blocks of constant levels, one per channel; returns the last output sample of channel 0.
    float renderSteady (float left, float right, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                block.setSample (0, i, left);
                block.setSample (1, i, right);
            }
            qmtest::renderBlock (processor, block);
        }
        return block.getSample (0, block.getNumSamples() - 1);
    }

    float meter() const { return processor.meterLevel.load(); }

    OstemarAudioProcessor processor;

private:
    juce::AudioBuffer<float> block;
};

TEST (ProcessorMeterValue, FollowsAbout1Point9TimesThePeakOfOutputChannel0)
{
    TransparentProcessor chain (44100.0, 512);
    const auto out = chain.renderSteady (0.5f, 0.9f, 10);
    ASSERT_NEAR (out, 0.5f, 1e-3f);

    // A steady level L settles where both updates cancel: 1.9 L after the first, then a release step.
    PeakLevelDetector expected (44100.0f);
    const auto r = expected.getReleaseCoefficient();
    EXPECT_NEAR (chain.meter(), 1.9f * out - 0.9f * out * r, 1e-5f);
}

TEST (ProcessorMeterValue, IgnoresChannel1AndDecaysWithAboutHalfTheReleaseTime)
{
    TransparentProcessor chain (44100.0, 2205);
    chain.renderSteady (0.5f, 0.0f, 4);
    const float settled = chain.meter();

    // Channel 1 loud, channel 0 silent: the meter only decays.
    chain.renderSteady (0.0f, 1.0f, 1);

    // 2205 samples are 0.05 s at 44.1 kHz: about one time constant, so about 37 % is left.
    EXPECT_NEAR (chain.meter() / settled, 0.37f, 0.02f);
}

TEST (ProcessorMeterValue, KeepsItsLastValueWhileUnprepared)
{
    OstemarAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto block = qmtest::guitarLikeSignal (2, 256, 48000.0);
    for (int b = 0; b < 20; ++b)
        qmtest::renderBlock (processor, block);
    const float level = processor.meterLevel.load();
    ASSERT_GT (level, 0.0f);

    processor.releaseResources();
    qmtest::renderBlock (processor, block);
    EXPECT_EQ (processor.meterLevel.load(), level);
}
} // namespace
