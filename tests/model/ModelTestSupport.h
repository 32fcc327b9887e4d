#pragma once

// Helpers shared by the model tests: scratch files, signals and bit-for-bit comparison.

#include "RT_LSTMKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace modeltest
{
// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "quillmere-model-test-XXXXXX").string();

        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();

        folder = pattern;
    }

    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    std::string write (const std::string& name, const std::string& contents) const
    {
        const auto path = (folder / name).string();
        std::ofstream (path, std::ios::binary) << contents;
        return path;
    }

    std::string pathOf (const std::string& name) const { return (folder / name).string(); }

private:
    std::filesystem::path folder;
};

inline std::vector<float> randomSignal (size_t length, unsigned seed, float amplitude)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> value (-amplitude, amplitude);
    std::vector<float> signal (length);

    for (auto& v : signal)
        v = value (generator);

    return signal;
}

inline std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// Passes when both hold the same bit patterns; names the first sample that differs.
inline testing::AssertionResult sameBits (const std::vector<float>& expected, const std::vector<float>& actual)
{
    if (expected.size() != actual.size())
        return testing::AssertionFailure() << "sizes differ: " << expected.size() << " vs " << actual.size();

    for (size_t i = 0; i < expected.size(); ++i)
        if (bitsOf (expected[i]) != bitsOf (actual[i]))
            return testing::AssertionFailure()
                   << "sample " << i << ": expected " << expected[i] << " (0x" << std::hex << bitsOf (expected[i])
                   << "), got " << std::dec << actual[i] << " (0x" << std::hex << bitsOf (actual[i]) << ")";

    return testing::AssertionSuccess();
}

// Makes RT_LSTM::process run one particular instruction-set path for the life of the object.
class ScopedKernels
{
public:
    explicit ScopedKernels (LstmKernels::Isa isa) { LstmKernels::overrideKernels (&LstmKernels::kernelsFor (isa)); }
    ~ScopedKernels() { LstmKernels::overrideKernels (nullptr); }

    ScopedKernels (const ScopedKernels&) = delete;
    ScopedKernels& operator= (const ScopedKernels&) = delete;
};

// Every path this build has: the processor's own and the plain scalar one other processors run.
inline const LstmKernels::Isa allIsas[] = {
#if QM_MODEL_X86_64
    LstmKernels::Isa::sse2, LstmKernels::Isa::avx2, LstmKernels::Isa::avx512,
#elif QM_MODEL_ARM64
    LstmKernels::Isa::neon,
#endif
    LstmKernels::Isa::scalar
};

inline std::string isaName (const testing::TestParamInfo<LstmKernels::Isa>& info)
{
    return LstmKernels::kernelsFor (info.param).name;
}

struct NetworkCase
{
    const char* name;
    unsigned seed;
    float weightScale;
    float inputAmplitude;
};

// From gentle weights to weights and inputs that push gates past the saturation thresholds.
inline const NetworkCase networkCases[] = {
    { "gentle", 11, 0.2f, 0.5f },
    { "typical", 12, 0.6f, 1.0f },
    { "saturating", 13, 4.0f, 30.0f },
};

// Inputs y whose product y * 1.442695 lies exactly halfway between two integers: where the
// exponential's rounding to the nearest integer must pick the even one on every path.
inline std::vector<float> exponentTies()
{
    std::vector<float> ties;

    for (int k = -120; k <= 120; ++k)
    {
        const float half = (float)k + 0.5f;
        float y = half / 1.442695f;

        for (int i = 0; i < 64; ++i, y = std::nextafter (y, 1000.0f))
            if (y * 1.442695f == half)
                ties.push_back (y);
    }

    return ties;
}

#define QM_SKIP_UNLESS_SUPPORTED(isa)                                                                                  \
    if (LstmKernels::isSupported (isa))                                                                                \
    {                                                                                                                  \
    }                                                                                                                  \
    else                                                                                                               \
        GTEST_SKIP() << "this CPU lacks " << LstmKernels::kernelsFor (isa).name
} // namespace modeltest
