// The thirteen host parameters: layout, ranges, defaults, value snapping, texts and the host-ID order.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The id doubles as the expected label in the layout test. Start, end and interval are compared
// for the float rows only; for a switch the test checks the type and the default.
struct ParameterRow
{
    const char* id;
    const char* name;
    bool isFloat;
    float start, end, interval, defaultValue;
};

// Floats are the single-precision values nearest to the decimals.
const ParameterRow parameterTable[] = {
    { "outputKnob", "Output Knob", true, 0.0f, 0.5f, 0.0001f, 0.4f },
    { "driveKnob", "Drive", true, 0.0f, 0.5f, 0.0001f, 0.0531f },
    { "intrimKnob", "Input Adj", true, -12.0f, 12.0f, 0.1f, 0.0f },
    { "outtrimKnob", "Output Adj", true, -12.0f, 12.0f, 0.1f, 0.0f },
    { "drymixKnob", "Dry Mix", true, -100.0f, 12.0f, 0.1f, -100.0f },
    { "lpKnob", "Low Pass", true, 2000.0f, 20000.0f, 0.1f, 20000.0f },
    { "hpKnob", "High Pass", true, 20.0f, 2000.0f, 0.1f, 20.0f },
    { "modelKnob", "Model", true, 0.0f, 5.0f, 1.0f, 0.0f },
    { "overDriveButton", "OverDrive", false, 0, 1, 1, 1.0f },
    { "typeTbutton", "TypeT", false, 0, 1, 1, 1.0f },
    { "typeP1button", "TypeP1", false, 0, 1, 1, 0.0f },
    { "typeP2button", "TypeP2", false, 0, 1, 1, 0.0f },
    { "linkOnOfFButton", "Link", false, 0, 1, 1, 1.0f },
};

// The parameter tree takes every default through the normalised range and back before storing it;
// for these two that lands one float step below the declared default.
float storedDefault (const ParameterRow& row)
{
    const juce::String id (row.id);
    if (id == "driveKnob" || id == "outputKnob")
        return std::nextafter (row.defaultValue, 0.0f);
    return row.defaultValue;
}

// GoogleTest builds a new fixture object for each test, so a value set in one test does not reach
// the next.
class ParameterTest : public ::testing::Test
{
protected:
    OstemarAudioProcessor processor;
};

TEST_F (ParameterTest, LayoutHasTheThirteenParametersInOrderWithTheirRangesAndDefaults)
{
    const auto& parameters = processor.getParameters();
    // Stops the test on a wrong count, because the loop below indexes the list up to 12.
    ASSERT_EQ (parameters.size(), 13);

    for (int i = 0; i < 13; ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        // The list holds base-class pointers, while the ID and the range need the derived type.
        // The assertion after the cast keeps a null pointer from being dereferenced.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), row.id);
        EXPECT_EQ (ranged->getVersionHint(), 0);
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        // An exact comparison, which is why storedDefault has to account for a difference of a
        // single float step.
        EXPECT_EQ (qmtest::raw (processor, row.id), storedDefault (row));

        if (row.isFloat)
        {
            auto* asFloat = dynamic_cast<juce::AudioParameterFloat*> (ranged);
            ASSERT_NE (asFloat, nullptr);
            EXPECT_EQ (asFloat->range.start, row.start);
            EXPECT_EQ (asFloat->range.end, row.end);
            EXPECT_EQ (asFloat->range.interval, row.interval);
            // No skew means a linear mapping, on which the snap cases rely: half of the hpKnob
            // range is 20 + 0.5 * 1980 = 1010.
            EXPECT_EQ (asFloat->range.skew, 1.0f);
            EXPECT_FALSE (asFloat->range.symmetricSkew);
        }
        else
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
            EXPECT_TRUE (ranged->isBoolean());
        }
    }
}

TEST_F (ParameterTest, NewInstanceReportsTheNormalisedDefaults)
{
    // 0.4 in a range of 0.5 is 0.8, with a tolerance because the stored value sits one float step
    // lower. The other three defaults lie at an end of their range, so they map to exactly 0 or 1.
    EXPECT_NEAR (qmtest::parameter (processor, "outputKnob").getValue(), 0.8f, 1e-6f);
    EXPECT_EQ (qmtest::parameter (processor, "drymixKnob").getValue(), 0.0f);
    EXPECT_EQ (qmtest::parameter (processor, "lpKnob").getValue(), 1.0f);
    EXPECT_EQ (qmtest::parameter (processor, "hpKnob").getValue(), 0.0f);
}

// A value as the host sends it, from 0 to 1, and the value expected in the parameter's own units
// after snapping.
struct SnapCase
{
    const char* id;
    float normalised;
    float expectedRaw;
};

TEST_F (ParameterTest, NormalisedValuesFromTheHostSnapToTheGrid)
{
    const SnapCase cases[] = {
        { "modelKnob", 0.5f, 3.0f },  // half-way between 2 and 3 goes up, never 2.5
        { "modelKnob", 0.49f, 2.0f }, // 2.45 rounds to 2
        { "modelKnob", 1.0f, 5.0f },        { "driveKnob", 0.123457f, 0.0617f }, // 0.0617285 -> 617 steps of 0.0001
        { "hpKnob", 0.5f, 1010.0f },        { "intrimKnob", 0.0f, -12.0f },
        { "overDriveButton", 0.5f, 1.0f }, // a switch is on from one half up
        { "overDriveButton", 0.49f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.normalised));
        qmtest::parameter (processor, c.id).setValueNotifyingHost (c.normalised);
        // The tolerance is relative: about 0.001 at 1010, and zero for an expected 0, so a switch
        // that is off has to read exactly 0.
        EXPECT_NEAR (qmtest::raw (processor, c.id), c.expectedRaw, std::abs (c.expectedRaw) * 1e-6f);
    }
}

TEST_F (ParameterTest, DriveFromAnyNormalisedValueIsAWholeNumberOfSteps)
{
    // Runs through 73 values, the last about 0.9864. Odd multiples of the increment land about
    // half-way between grid points, for example 0.0137 * 0.5 = 0.00685, or 68.5 steps, so an
    // unsnapped value would fail.
    for (float p = 0.0f; p <= 1.0f; p += 0.0137f)
    {
        qmtest::parameter (processor, "driveKnob").setValueNotifyingHost (p);
        const auto steps = qmtest::raw (processor, "driveKnob") / 0.0001f;
        // Step counts reach almost 5000, where neighbouring floats are about 0.0005 apart, so the
        // division cannot be expected to give an exact integer.
        EXPECT_NEAR (steps, std::round (steps), 1e-3f) << p;
    }
}

TEST_F (ParameterTest, ValueTextsUseTheIntervalsDecimals)
{
    struct TextCase
    {
        const char* id;
        float raw;
        const char* text;
    };
    const TextCase cases[] = {
        { "intrimKnob", 0.0f, "0.0" }, { "outputKnob", 0.4f, "0.4000" }, { "drymixKnob", -100.0f, "-100.0" },
        { "modelKnob", 3.0f, "3" },    { "typeP2button", 0.0f, "Off" },  { "typeTbutton", 1.0f, "On" },
    };

    for (const auto& c : cases)
    {
        auto& p = qmtest::parameter (processor, c.id);
        // getText takes a normalised value, so the raw one is converted first. The interval sets
        // the decimals: 0.0001 gives 0.4000, 0.1 gives 0.0 and 1 gives 3.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.raw), 1024), c.text) << c.id;
    }
}

// Hosts know a parameter by the hash of its ID with bit 31 cleared and list them sorted by it: the
// IDs the processor registers must give the order that stored sessions were made with.
TEST_F (ParameterTest, RegisteredIdsSortInTheOrderHostsReceiveThem)
{
    const auto hostId = [] (const juce::String& id) { return (juce::uint32)id.hashCode() & 0x7FFFFFFFu; };

    std::vector<juce::String> ids;
    for (auto* p : processor.getParameters())
        ids.push_back (dynamic_cast<juce::RangedAudioParameter&> (*p).getParameterID());

    std::sort (ids.begin(), ids.end(), [&] (const auto& a, const auto& b) { return hostId (a) < hostId (b); });

    const std::vector<juce::String> expected{ "typeP1button",   "modelKnob",  "driveKnob",       "outputKnob",
                                              "typeP2button",   "hpKnob",     "linkOnOfFButton", "outtrimKnob",
                                              "lpKnob",         "intrimKnob", "drymixKnob",      "typeTbutton",
                                              "overDriveButton" };
    EXPECT_EQ (ids, expected);
    // Pinning the two end values also catches a change of the hash itself that happens to leave
    // the order intact.
    EXPECT_EQ (hostId (ids.front()), 0x000A398Du);
    EXPECT_EQ (hostId (ids.back()), 0x7697BBE8u);

    // Sorting alone would let equal values through; the strict comparison shows that no two IDs
    // share a host ID.
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_LT (hostId (ids[i - 1]), hostId (ids[i]));
}

// The one list every part of the plug-in names parameters by is the processor's own, in its order.
TEST_F (ParameterTest, SharedIdListIsTheProcessorsParameters)
{
    const auto& parameters = processor.getParameters();
    // The sizes must agree before the loop, which indexes the processor's list by the length of
    // the shared one.
    ASSERT_EQ ((size_t)parameters.size(), std::size (ParameterIds::all));

    for (size_t i = 0; i < std::size (ParameterIds::all); ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter&> (*parameters[(int)i]).getParameterID(),
                   ParameterIds::all[i]);
}
} // namespace
