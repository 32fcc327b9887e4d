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

TEST (ProcessorMeterValue, FollowsAbout1Point9TimesThePeakOfOutputChannel0)
{
    OstemarAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    processor.modelFiles[0].deleteFile();
    qmtest::setRaw (processor, "typeTbutton", 0.0f);
    qmtest::setRaw (processor, "typeP2button", 1.0f);
    qmtest::setRaw (processor, "overDriveButton", 0.0f); // row 3: +2 dB on the processed signal
    qmtest::setRaw (processor, "outputKnob", 0.0f);      // processed signal silent
    qmtest::setRaw (processor, "drymixKnob", 2.0f);      // dry copy at 0 dB net... times +2 dB trim
    qmtest::setRaw (processor, "outtrimKnob", -2.0f);    // ... so the output is the input

    juce::AudioBuffer<float> block (2, 512);
    for (int b = 0; b < 10; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            block.setSample (0, i, 0.5f);
            block.setSample (1, i, 0.9f);
        }
        qmtest::renderBlock (processor, block);
    }

    const float out = block.getSample (0, 511);
    ASSERT_NEAR (out, 0.5f, 1e-3f);

    // A steady level L settles where both updates cancel: 1.9 L after the first, then a release step.
    PeakLevelDetector expected (44100.0f);
    const auto r = expected.getReleaseCoefficient();
    EXPECT_NEAR (processor.meterLevel.load(), 1.9f * out - 0.9f * out * r, 1e-5f);
}

TEST (ProcessorMeterValue, IgnoresChannel1AndDecaysWithAboutHalfTheReleaseTime)
{
    OstemarAudioProcessor processor;
    processor.prepareToPlay (44100.0, 2205);
    processor.modelFiles[0].deleteFile();
    qmtest::setRaw (processor, "typeTbutton", 0.0f);
    qmtest::setRaw (processor, "typeP2button", 1.0f);
    qmtest::setRaw (processor, "overDriveButton", 0.0f);
    qmtest::setRaw (processor, "outputKnob", 0.0f);
    qmtest::setRaw (processor, "drymixKnob", 2.0f);
    qmtest::setRaw (processor, "outtrimKnob", -2.0f);

    juce::AudioBuffer<float> block (2, 2205);
    for (int b = 0; b < 4; ++b)
    {
        for (int i = 0; i < 2205; ++i)
        {
            block.setSample (0, i, 0.5f);
            block.setSample (1, i, 0.0f);
        }
        qmtest::renderBlock (processor, block);
    }
    const float settled = processor.meterLevel.load();

    // Channel 1 loud, channel 0 silent: the meter only decays.
    for (int i = 0; i < 2205; ++i)
    {
        block.setSample (0, i, 0.0f);
        block.setSample (1, i, 1.0f);
    }
    qmtest::renderBlock (processor, block);

    // 2205 samples are 0.05 s at 44.1 kHz: about one time constant, so about 37 % is left.
    EXPECT_NEAR (processor.meterLevel.load() / settled, 0.37f, 0.02f);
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
