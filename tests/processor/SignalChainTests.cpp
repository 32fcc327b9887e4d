// The signal chain run side by side with the scalar reference, and the chain's edge cases.
#include "ProcessorTestSupport.h"
#include "ReferenceChain.h"

#include <gtest/gtest.h>

namespace
{
// Renders audio through the processor and compares it with a scalar reference chain, then pins
// down behaviour at the edges: no preparation, the first block, low sample rates and no type
// selected. The comparison walks one scripted list of steps through a single processor and a
// single reference, so filter, fade and model state carries over from step to step. This function
// reads the processor's current parameter values into the struct that the reference takes, so both
// sides work from the same settings. It has to be called after a step's changes are applied.
qmtest::ChainParameters chainParameters (OstemarAudioProcessor& p)
{
    using qmtest::raw;
    // The list is positional, so its order must match the fields of ChainParameters. The four
    // buttons are stored as floats and become bools by comparison with zero.
    return { raw (p, "intrimKnob"),
             raw (p, "hpKnob"),
             raw (p, "driveKnob"),
             raw (p, "outputKnob"),
             raw (p, "lpKnob"),
             raw (p, "drymixKnob"),
             raw (p, "outtrimKnob"),
             raw (p, "modelKnob"),
             raw (p, "typeTbutton") != 0.0f,
             raw (p, "typeP1button") != 0.0f,
             raw (p, "typeP2button") != 0.0f,
             raw (p, "overDriveButton") != 0.0f };
}

// One block of the script. The test applies the changes first, then a new preparation, then a
// model load, and renders last.
struct Step
{
    // May be 0, or larger than the 512 samples announced to prepareToPlay.
    int blockSize;
    // Parameter ID and new value. A change stays in force for later steps, because the processor
    // is not recreated.
    std::vector<std::pair<const char*, float>> changes;
    int loadModel = -1;   // index into modelFiles, or 6 for a conditioned (two-input) model
    double newRate = 0.0; // prepare again at this rate before the block
};

// Order matters, since a step builds on the settings, loaded model and ramps left by the steps
// before it. Inserting or moving one changes what the later ones exercise. The trace in a failure
// message counts from 0, so "step 5" is the empty block.
std::vector<Step> steps()
{
    return {
        { 512, {} }, // loads "modelKnob" 0, silent fade step
        { 512, {} },
        { 480, { { "driveKnob", 0.2f } } },
        { 512, { { "outputKnob", 0.3f }, { "hpKnob", 200.0f }, { "lpKnob", 8000.0f } } },
        { 64, { { "intrimKnob", 6.0f }, { "outtrimKnob", -3.0f } } },
        { 0, { { "outputKnob", 0.25f } } },
        { 512, { { "drymixKnob", -10.0f } } },
        { 512, { { "typeTbutton", 0.0f }, { "typeP1button", 1.0f }, { "overDriveButton", 0.0f } } },
        { 300, { { "typeP1button", 0.0f } } },
        { 512, { { "typeP2button", 1.0f } } },
        { 512, { { "typeTbutton", 1.0f }, { "typeP1button", 1.0f } } },
        { 512, { { "driveKnob", 0.35f } }, 6 },
        { 512, {} },
        { 512, {} },
        { 512, { { "driveKnob", 0.1f } } },
        { 512, { { "overDriveButton", 1.0f } }, 2 },
        { 512, { { "lpKnob", 20000.0f }, { "hpKnob", 20.0f } } },
        { 512, {} },
        { 512, { { "driveKnob", 0.5f }, { "outputKnob", 0.5f } } },
        { 1024, {} }, // longer than announced
        { 512, { { "drymixKnob", 3.0f } }, -1, 96000.0 },
        { 512, {} },
        { 512, { { "hpKnob", 150.0f }, { "lpKnob", 6000.0f } } },
        { 512, {}, -1, 96000.0 }, // prepared again at the same rate: the knobs' cutoffs come back
        { 512, { { "typeP1button", 0.0f }, { "typeP2button", 0.0f } } },
        { 512, { { "typeTbutton", 0.0f } } }, // no type: the dry copy at unity
        { 512, { { "typeTbutton", 1.0f } } }, // the same type again: its dry level comes back
        { 512, {} },
    };
}

struct ChainCase
{
    // The rate at the start; the script later moves both sides to 96000.
    double rate;
    int channels;
};

class SignalChainAgainstReference : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P (SignalChainAgainstReference, AgreesSampleBySampleOverBlocksWithParameterChanges)
{
    const auto [rate, channels] = GetParam();
    OstemarAudioProcessor processor;
    qmtest::useChannels (processor, channels);

    // The two-input model is generated here because it is not among the processor's own model
    // files.
    const auto conditionedModel = qmtest::testHome().getChildFile ("conditioned.json");
    qmtest::writeRandomModelFile (conditionedModel, 2, 11);

    // The reference gets the paths in the order of modelFiles, so that a "modelKnob" index means
    // the same file on both sides.
    std::vector<std::string> paths;
    for (const auto& f : processor.modelFiles)
        paths.push_back (f.getFullPathName().toStdString());
    auto reference = std::make_unique<qmtest::ReferenceChain> (paths);

    processor.prepareToPlay (rate, 512);
    reference->prepare (rate);

    // The blocks add up to 13644 samples, so 20000 are enough without wrapping; the modulo below
    // covers a longer script.
    const auto input = qmtest::guitarLikeSignal (channels, 20000, rate);
    int position = 0;
    int stepIndex = 0;

    for (const auto& step : steps())
    {
        SCOPED_TRACE ("step " + std::to_string (stepIndex++));

        for (const auto& [id, value] : step.changes)
            qmtest::setRaw (processor, id, value);

        // Both sides are prepared again together, otherwise their filters and ramps would run at
        // different rates.
        if (step.newRate > 0.0)
        {
            processor.prepareToPlay (step.newRate, 512);
            reference->prepare (step.newRate);
        }

        // The default of -1 skips the load. Index 6 is picked out before modelFiles is indexed.
        if (step.loadModel >= 0)
        {
            const auto file = step.loadModel == 6 ? conditionedModel : processor.modelFiles[(size_t)step.loadModel];
            ASSERT_TRUE (processor.loadConfig (file));
            ASSERT_TRUE (reference->load (file.getFullPathName().toStdString()));
        }

        // The input is written to the expected buffers first and copied from there, so both sides
        // start from identical samples.
        juce::AudioBuffer<float> block (channels, step.blockSize);
        qmtest::ReferenceChain::Channels expected ((size_t)channels, std::vector<float> ((size_t)step.blockSize));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < step.blockSize; ++i)
                expected[(size_t)c][(size_t)i] = input.getSample (c, (position + i) % input.getNumSamples());
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, expected[(size_t)c].data(), step.blockSize);
        position += step.blockSize;

        // Taken once the step's changes are in, and before either side renders.
        const auto parameters = chainParameters (processor);
        qmtest::renderBlock (processor, block);
        // Works in place: the buffers that held the input now hold the wanted output.
        reference->process (expected, parameters);

        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < step.blockSize; ++i)
            {
                const float want = expected[(size_t)c][(size_t)i];
                const float got = block.getSample (c, i);
                // The tolerance is relative with a tiny absolute floor: for a wanted 0.5 it is
                // about 5e-7, for 0 it is 1e-12. A NaN fails too, because its comparison is false.
                ASSERT_LE (std::abs (got - want), 1e-6f * std::abs (want) + 1e-12f)
                    << "channel " << c << " sample " << i << " got " << got << " want " << want;
            }
        }
        EXPECT_NEAR (processor.meterLevel.load(), reference->meter, 1e-6f * reference->meter);
    }

    // The last explicit load, index 2, replaced the two-input model, so the flag must have been
    // cleared.
    EXPECT_TRUE (processor.isConditioned == false);
}

INSTANTIATE_TEST_SUITE_P (RatesAndChannels, SignalChainAgainstReference,
                          ::testing::Values (ChainCase{ 44100.0, 1 }, ChainCase{ 44100.0, 2 }, ChainCase{ 48000.0, 1 },
                                             ChainCase{ 48000.0, 2 }),
                          [] (const auto& info) {
                              // The cast to int keeps a decimal point out of the name, which
                              // GoogleTest would not accept. 44100.0 with one channel gives
                              // "44100HzMono".
                              return std::to_string ((int)info.param.rate) + "Hz" +
                                     (info.param.channels == 1 ? "Mono" : "Stereo");
                          });

TEST (SignalChain, UnpreparedProcessorLeavesTheBufferAsItCame)
{
    OstemarAudioProcessor processor;
    const auto input = qmtest::guitarLikeSignal (2, 256, 48000.0);
    auto block = input;
    qmtest::renderBlock (processor, block);
    EXPECT_TRUE (qmtest::sameSamples (block, input));

    // Preparing and rendering once shows that releaseResources returns the processor to the
    // pass-through state, not just that a new instance starts there.
    processor.prepareToPlay (48000.0, 256);
    qmtest::renderBlock (processor, block);
    processor.releaseResources();
    block = input;
    qmtest::renderBlock (processor, block);
    EXPECT_TRUE (qmtest::sameSamples (block, input));
}

TEST (SignalChain, DefaultFirstBlockIsSilentAndLoadsTheFirstModel)
{
    OstemarAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    auto block = qmtest::guitarLikeSignal (2, 512, 44100.0);
    qmtest::renderBlock (processor, block);

    EXPECT_EQ (qmtest::peak (block), 0.0f);
    EXPECT_TRUE (processor.isModelLoaded);
    EXPECT_EQ (processor.fadeInBlocks, 2);

    // The file is loaded separately and its dense bias serves as a fingerprint of the weights the
    // processor picked up.
    RT_LSTM first;
    first.load_json (processor.modelFiles[0].getFullPathName().toRawUTF8());
    EXPECT_EQ (processor.modelL.oneInputModel.denseBias, first.oneInputModel.denseBias);
}

// At rates below 40 kHz the top of the low-pass range lies at or above half the rate.
class LowSampleRates : public ::testing::TestWithParam<double>
{
};

TEST_P (LowSampleRates, CutoffsAboveHalfTheRateKeepTheOutputFiniteAndBounded)
{
    const double rate = GetParam();
    OstemarAudioProcessor processor;
    processor.prepareToPlay (rate, 256);
    qmtest::setRaw (processor, "lpKnob", 20000.0f);
    qmtest::setRaw (processor, "hpKnob", 2000.0f);
    qmtest::setRaw (processor, "outputKnob", 0.5f);

    // 200 blocks are 51200 samples, about 2.3 s at 22050 Hz, which gives an unstable filter time
    // to grow.
    const auto input = qmtest::guitarLikeSignal (2, 256 * 200, rate);
    float loudest = 0.0f;

    for (int b = 0; b < 200; ++b)
    {
        juce::AudioBuffer<float> block (2, 256);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, b * 256, 256);
        qmtest::renderBlock (processor, block);
        // Checked per block, since a NaN could get lost in the running maximum below.
        ASSERT_TRUE (qmtest::allFinite (block)) << "block " << b;
        loudest = juce::jmax (loudest, qmtest::peak (block));
    }

    EXPECT_LT (loudest, 20.0f);
    // Rules out passing by muting the output.
    EXPECT_GT (loudest, 0.0f);
    // At 22050 Hz the limit is 9922.5 Hz, at 32000 Hz it is 14400 Hz.
    EXPECT_EQ (OstemarAudioProcessor::limitCutoff (20000.0f, rate), 0.45f * (float)rate);
}

INSTANTIATE_TEST_SUITE_P (Rates, LowSampleRates, ::testing::Values (22050.0, 32000.0),
                          [] (const auto& info) { return std::to_string ((int)info.param) + "Hz"; });

// With no type on, the dry copy passes at unity, whatever the dry mix says, under the output trim
// the last selected type left behind (T with OverDrive off: the trim plus 17 dB). The master gain
// is 0, so the processed path adds nothing and the output is the dry copy times that trim.
TEST (SignalChain, NoTypeSelectedPassesTheDryCopyAtUnityUnderTheLastOutputTrim)
{
    OstemarAudioProcessor processor;
    qmtest::setRaw (processor, "outputKnob", 0.0f);
    qmtest::setRaw (processor, "outtrimKnob", -12.0f);
    // Far from unity, so a dry copy still following the mix would fail the comparison.
    qmtest::setRaw (processor, "drymixKnob", -30.0f);
    processor.prepareToPlay (48000.0, 512);

    const auto input = qmtest::guitarLikeSignal (2, 512, 48000.0);
    // Rendering overwrites the block, so it is refilled from the input for each pass. These four
    // passes get the silent first block and the fade behind us while a type is still on.
    auto block = input;
    for (int b = 0; b < 4; ++b)
        qmtest::renderBlock (processor, block = input);

    qmtest::setRaw (processor, "typeTbutton", 0.0f);
    for (int b = 0; b < 4; ++b) // the dry gain ramps to unity over 20 ms
        qmtest::renderBlock (processor, block = input);

    // The four blocks before this one last about 43 ms, so the 20 ms ramp is over and the gain is
    // constant across the block measured.
    qmtest::renderBlock (processor, block = input);
    // The sum is 5 dB, a gain of about 1.778.
    const auto trim = juce::Decibels::decibelsToGain (-12.0f + 17.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (block.getSample (c, i), input.getSample (c, i) * trim, 1e-5f) << c << ", " << i;
}
} // namespace
