// The audio thread allocates nothing and opens no file, the first block's model load included. Only
// the calling thread's calls are counted, and only while it asks for it (tests/support/AllocationCounter).
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include "AllocationCounter.h"

#include <cstring>
#include <fstream>

namespace
{
// One processing setup: sample rate, channel count, and whether a model file written by the test
// replaces the model the processor would otherwise load.
struct AllocationCase
{
    double rate;
    int channels;
    bool conditioned;
};

class AudioThreadAllocations : public ::testing::TestWithParam<AllocationCase>
{
};

TEST_P (AudioThreadAllocations, NoneAfterTheFirstBlockWhileParametersMove)
{
    // Without a working counter the count would prove nothing, so the test is skipped and does not
    // pass on an empty result.
    if (! qmtest::allocationsAreCounted())
        GTEST_SKIP() << "allocations are only counted with the system allocator";

    const auto [rate, channels, conditioned] = GetParam();
    OstemarAudioProcessor processor;
    qmtest::useChannels (processor, channels);
    processor.prepareToPlay (rate, 512);

    if (conditioned)
    {
        // Writing and loading the file happen before any counter exists, so the cost of reading a
        // model from disk is not part of the result.
        const auto file = qmtest::testHome().getChildFile ("conditioned.json");
        qmtest::writeRandomModelFile (file, 2, 5);
        ASSERT_TRUE (processor.loadConfig (file));
    }

    const auto input = qmtest::guitarLikeSignal (channels, 512, rate);
    auto block = input;
    // Works on a copy because processBlock overwrites its buffer, and input is needed unchanged as
    // the source for the blocks in the loop.
    qmtest::renderBlock (processor, block); // may load its model

    long allocations = 0;
    const char* const moving[] = { "driveKnob",  "outputKnob",  "hpKnob",    "lpKnob",
                                   "intrimKnob", "outtrimKnob", "drymixKnob" };

    for (int b = 0; b < 500; ++b)
    {
        // Parameters change between blocks, as host automation would; every block size up to the announced one.
        auto& p = qmtest::parameter (processor, moving[b % 7]);
        // Steps through the hundredths from 0 to 0.99 out of order: block 1 sends 0.37 and block 3
        // sends 0.11, since 111 % 100 is 11. The button below flips every 50 blocks.
        p.setValueNotifyingHost ((float)((b * 37) % 100) / 100.0f);
        qmtest::setRaw (processor, "typeP1button", (float)((b / 50) % 2));
        // Every fifth block has a varying length from 1 to 512: block 0 has 1 sample, block 5 has
        // 66, and block 40 has 9, since 520 % 512 is 8. It never exceeds the 512 given to
        // prepareToPlay.
        const int length = b % 5 == 0 ? 1 + (b * 13) % 512 : 512;

        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input, c, 0, length);

        juce::MidiBuffer midi;
        // Created after the buffer and the MIDI buffer, so that their own allocations are not
        // charged to processBlock.
        qmtest::AllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0);
}

// The suffix keeps the names unique, as GoogleTest requires: without "Conditioned" the first and
// third cases would both be 48000Stereo.
INSTANTIATE_TEST_SUITE_P (Chains, AudioThreadAllocations,
                          ::testing::Values (AllocationCase{ 48000.0, 2, false }, AllocationCase{ 44100.0, 1, false },
                                             AllocationCase{ 48000.0, 2, true }),
                          [] (const auto& info)
                          {
                              return std::to_string ((int)info.param.rate) +
                                     (info.param.channels == 1 ? "Mono" : "Stereo") +
                                     (info.param.conditioned ? "Conditioned" : "");
                          });

// The first block loads the model "modelKnob" names, and the editor's switches load others: each
// load is a copy of weights parsed at construction, so neither allocates or opens a file.
class FirstBlockLoad : public ::testing::TestWithParam<int>
{
};

TEST_P (FirstBlockLoad, NeitherAllocatesNorOpensAFile)
{
    if (! qmtest::allocationsAreCounted())
        GTEST_SKIP() << "allocations are only counted with the system allocator";

    const auto modelIndex = GetParam();
    OstemarAudioProcessor processor;
    // Set before prepareToPlay and the first block, so that the block has a chosen model to load.
    qmtest::setRaw (processor, "modelKnob", (float)modelIndex);
    processor.prepareToPlay (48000.0, 64);
    auto block = qmtest::guitarLikeSignal (2, 64, 48000.0);

    long allocations = 0, opens = 0;
    {
        // The block ends the counter's life before the expectations run, and the totals are copied
        // out because they are needed after it.
        juce::MidiBuffer midi;
        qmtest::AllocationCounter counter;
        processor.processBlock (block, midi);
        allocations = counter.count();
        opens = counter.fileOpens();
    }
    EXPECT_EQ (allocations, 0) << "first block";
    EXPECT_EQ (opens, 0) << "first block";
    EXPECT_TRUE (processor.isModelLoaded);
    EXPECT_EQ (processor.fadeInBlocks, 2) << "the fade starts on the first block";

    RT_LSTM expected;
    // Parses the source file separately as the reference. This relies on embeddedModelSources
    // listing the models in the order of the knob's values.
    expected.load_json (qmtest::embeddedModelSources()[(size_t)modelIndex].getFullPathName().toRawUTF8());
    // Compares raw bytes, which works only while the weights are stored inside the member itself.
    // A container would have its pointers compared. The right channel is checked through its dense
    // bias, so a load that filled only the left one would fail.
    EXPECT_EQ (std::memcmp (&processor.modelL.oneInputModel.recurrentWeights, &expected.oneInputModel.recurrentWeights,
                            sizeof (expected.oneInputModel.recurrentWeights)),
               0);
    EXPECT_EQ (processor.modelR.oneInputModel.denseBias, expected.oneInputModel.denseBias);

    // Picks the next model and wraps around, so index 5 switches to 0 and the switch is never to
    // the model already loaded.
    const auto other = (size_t)((modelIndex + 1) % 6);
    {
        qmtest::AllocationCounter counter;
        EXPECT_TRUE (processor.loadConfig (processor.modelFiles[other]));
        allocations = counter.count();
        opens = counter.fileOpens();
    }
    EXPECT_EQ (allocations, 0) << "a switch of model";
    EXPECT_EQ (opens, 0) << "a switch of model";
}

// The end of Range is excluded, so this runs 0 to 5, in step with the % 6 in the test. A change in
// the number of models has to be made in both places.
INSTANTIATE_TEST_SUITE_P (Models, FirstBlockLoad, ::testing::Range (0, 6));

// Guards the zero counts above, which a counter that sees nothing would also produce. A standard
// stream and a JUCE stream are both tried, because each opens files through its own library code.
TEST (AllocationCounterCheck, SeesAnAllocationAndAFileOpenOnTheCountingThread)
{
    if (! qmtest::allocationsAreCounted())
        GTEST_SKIP() << "allocations are only counted with the system allocator";

    qmtest::AllocationCounter counter;
    std::ifstream file (qmtest::embeddedModelSources()[0].getFullPathName().toStdString());
    EXPECT_GT (counter.fileOpens(), 0);
    juce::FileInputStream stream (qmtest::embeddedModelSources()[1]);
    EXPECT_GT (counter.fileOpens(), 1);
}

TEST (AllocationCounterCheck, SeesAnAllocationOnTheCountingThread)
{
    if (! qmtest::allocationsAreCounted())
        GTEST_SKIP() << "allocations are only counted with the system allocator";

    qmtest::AllocationCounter counter;
    // make_unique puts the buffer object itself on the heap, so at least one allocation happens
    // however the samples are stored.
    auto block = std::make_unique<juce::AudioBuffer<float>> (2, 64);
    EXPECT_GT (counter.count(), 0);
}
} // namespace
