// What a host may pass on from a faulty plug-in upstream: samples and parameter values that are not
// finite numbers. The output stays finite throughout and comes back to what clean input gives.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>
#include <limits>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 375; // 2 s
constexpr int firstBadBlock = 100;
constexpr int badBlocks = 4;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

struct HostileCase
{
    const char* name;
    float sample;            // put into every 7th sample of the bad blocks, both channels, unless 0
    const char* parameterId; // set to parameterValue for the bad blocks and back afterwards, unless null
    float parameterValue;
    bool bitIdenticalToClean; // an ignored value changes nothing; a zeroed sample differs until settled
    std::vector<std::pair<const char*, float>> setup;
};

void PrintTo (const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

struct Render
{
    std::vector<float> left, right;
    bool finite = true;
    bool meterFinite = true;
};

// Renders numBlocks of the same plucked signal, corrupting the bad blocks as the case says.
Render render (const HostileCase& c, bool corrupt)
{
    OstemarAudioProcessor processor;
    for (const auto& [id, value] : c.setup)
        qmtest::setRaw (processor, id, value);
    processor.prepareToPlay (rate, blockSize);

    const auto input = qmtest::guitarLikeSignal (2, blockSize * numBlocks, rate);
    Render result;
    float restoredValue = 0.0f;

    for (int b = 0; b < numBlocks; ++b)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);

        const bool bad = corrupt && b >= firstBadBlock && b < firstBadBlock + badBlocks;

        if (bad && c.sample != 0.0f)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = ch; i < blockSize; i += 7)
                    block.setSample (ch, i, c.sample);

        if (corrupt && c.parameterId != nullptr)
        {
            auto& parameter = qmtest::parameter (processor, c.parameterId);
            if (b == firstBadBlock)
            {
                restoredValue = parameter.getValue();
                parameter.setValueNotifyingHost (c.parameterValue);
                EXPECT_FALSE (std::isfinite (qmtest::raw (processor, c.parameterId))) << "the value reaches the chain";
            }
            else if (b == firstBadBlock + badBlocks)
            {
                parameter.setValueNotifyingHost (restoredValue);
            }
        }

        qmtest::renderBlock (processor, block);

        result.finite = result.finite && qmtest::allFinite (block);
        result.meterFinite = result.meterFinite && std::isfinite (processor.meterLevel.load());
        result.left.insert (result.left.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        result.right.insert (result.right.end(), block.getReadPointer (1), block.getReadPointer (1) + blockSize);
    }
    return result;
}

// Seconds from the end of the bad blocks until the output stays within the given distance of the
// clean one; infinity when it never does.
double recoverySeconds (const Render& hostile, const Render& clean, float tolerance)
{
    const auto settledFrom = (size_t)((firstBadBlock + badBlocks) * blockSize);
    size_t lastOff = 0;
    bool everOff = false;

    for (size_t i = 0; i < clean.left.size(); ++i)
    {
        const auto off = ! (std::abs (hostile.left[i] - clean.left[i]) <= tolerance) ||
                         ! (std::abs (hostile.right[i] - clean.right[i]) <= tolerance);
        if (off)
        {
            lastOff = i;
            everOff = true;
        }
    }

    if (everOff && lastOff + 1 == clean.left.size())
        return std::numeric_limits<double>::infinity();

    return everOff && lastOff >= settledFrom ? (double)(lastOff + 1 - settledFrom) / rate : 0.0;
}

class HostileInput : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P (HostileInput, OutputStaysFiniteAndReturnsToTheCleanRender)
{
    const auto& c = GetParam();
    const auto clean = render (c, false);
    const auto hostile = render (c, true);

    ASSERT_TRUE (clean.finite);
    EXPECT_TRUE (hostile.finite) << "the host gets finite samples at all times";
    EXPECT_TRUE (hostile.meterFinite);

    if (c.bitIdenticalToClean)
    {
        EXPECT_EQ (hostile.left, clean.left);
        EXPECT_EQ (hostile.right, clean.right);
    }

    // The zeroed samples are a different input: the models' long memory keeps a trace of them near
    // -80 dBFS that each new pluck stirs, so "settled" means within -60 dBFS.
    const auto seconds = recoverySeconds (hostile, clean, 1.0e-3f);
    std::cout << c.name << ": within -60 dBFS of the clean render " << seconds * 1000.0
              << " ms after the last bad block, within -80 dBFS after "
              << recoverySeconds (hostile, clean, 1.0e-4f) * 1000.0 << " ms\n";
    RecordProperty ("recovery_ms", std::to_string (seconds * 1000.0));
    EXPECT_LT (seconds, 0.1);
}

INSTANTIATE_TEST_SUITE_P (
    Values, HostileInput,
    ::testing::Values (
        HostileCase{ "NaNSamples", nan, nullptr, 0.0f, false, {} },
        HostileCase{ "PositiveInfiniteSamples", infinity, nullptr, 0.0f, false, {} },
        HostileCase{ "NegativeInfiniteSamples", -infinity, nullptr, 0.0f, false, {} },
        HostileCase{ "NaNSamplesThroughP1WithDryMix",
                     nan,
                     nullptr,
                     0.0f,
                     false,
                     { { "typeTbutton", 0.0f }, { "typeP1button", 1.0f }, { "drymixKnob", -6.0f } } },
        HostileCase{ "NaNDrive", 0.0f, "driveKnob", nan, true, {} },
        HostileCase{ "NaNOutput", 0.0f, "outputKnob", nan, true, {} },
        HostileCase{ "NaNLowPass", 0.0f, "lpKnob", nan, true, {} },
        HostileCase{ "NaNHighPass", 0.0f, "hpKnob", nan, true, {} },
        HostileCase{ "NaNInputTrim", 0.0f, "intrimKnob", nan, true, {} },
        HostileCase{ "NaNDryMix", 0.0f, "drymixKnob", nan, true, { { "drymixKnob", -6.0f } } },
        HostileCase{
            "NaNOverDriveSwitchWhileOff", 0.0f, "overDriveButton", nan, true, { { "overDriveButton", 0.0f } } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (HostileInput, ANaNModelKnobBeforeTheFirstBlockLoadsTheLastFiniteModel)
{
    OstemarAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    qmtest::parameter (processor, "modelKnob").setValueNotifyingHost (nan);
    ASSERT_TRUE (std::isnan (qmtest::raw (processor, "modelKnob")));

    auto block = qmtest::guitarLikeSignal (2, blockSize, rate);
    qmtest::renderBlock (processor, block);
    EXPECT_TRUE (processor.isModelLoaded);
}

TEST (HostileInput, FiniteStateThatOverflowsIsClearedAndTheOutputStaysFinite)
{
    // The largest finite samples overflow the filters; whatever they leave behind is cleared.
    OstemarAudioProcessor processor;
    qmtest::setRaw (processor, "intrimKnob", 12.0f);
    qmtest::setRaw (processor, "outputKnob", 0.5f);
    processor.prepareToPlay (rate, blockSize);

    for (int b = 0; b < 40; ++b)
    {
        auto block = qmtest::guitarLikeSignal (2, blockSize, rate, (unsigned)b + 1);
        if (b == 10)
            for (int i = 0; i < blockSize; i += 3)
                block.setSample (0, i, (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max());
        qmtest::renderBlock (processor, block);
        ASSERT_TRUE (qmtest::allFinite (block)) << "block " << b;
        ASSERT_TRUE (std::isfinite (processor.meterLevel.load())) << "block " << b;
    }
}
} // namespace
