// Replays the committed load_json fuzz corpus through the fuzz target, so every build (and the
// sanitizer build) checks those inputs without needing the fuzzer itself.

#include "LoadJsonFuzzTarget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
TEST (LoadJsonFuzzCorpus, EveryInputLoadsOrThrowsAndChangesNothingOnFailure)
{
    const std::filesystem::path corpus = QM_MODEL_TEST_DIR "/fuzz_corpus";
    int replayed = 0;

    for (const auto& entry : std::filesystem::directory_iterator (corpus))
    {
        std::ifstream stream (entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes ((std::istreambuf_iterator<char> (stream)),
                                               std::istreambuf_iterator<char>());

        EXPECT_TRUE (loadJsonKeepsItsPromises (bytes.data(), bytes.size())) << entry.path().filename();
        ++replayed;
    }

    EXPECT_GT (replayed, 0) << "no corpus in " << corpus;
}
} // namespace
