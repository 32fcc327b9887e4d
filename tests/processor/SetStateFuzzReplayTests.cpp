// Replays the committed setStateInformation fuzz corpus through the fuzz target's checks, so every
// build (and the sanitizer build) covers those inputs without the fuzzer itself.
#include "ProcessorTestSupport.h"
#include "fuzz/SetStateFuzzTarget.h"

#include <gtest/gtest.h>

namespace
{
TEST (SetStateFuzzCorpus, EveryInputRestoresOrIsIgnoredAndLeavesAUsableProcessor)
{
    const auto corpus = qmtest::sourceDir().getChildFile ("tests/processor/fuzz_corpus");
    int replayed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (corpus, false, "*", juce::File::findFiles))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (entry.getFile().loadFileAsData (bytes));

        OstemarAudioProcessor processor;
        processor.prepareToPlay (48000.0, 32);
        processor.setStateInformation (bytes.getData(), (int)bytes.getSize());
        EXPECT_TRUE (qmfuzz::parametersAreFiniteAndInRange (processor)) << entry.getFile().getFileName();
        EXPECT_TRUE (qmfuzz::stateRoundTrips (processor)) << entry.getFile().getFileName();
        EXPECT_TRUE (qmfuzz::audioStaysFinite (processor)) << entry.getFile().getFileName();
        ++replayed;
    }

    EXPECT_GT (replayed, 10) << corpus.getFullPathName();
}
} // namespace
