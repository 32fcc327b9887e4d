// How the film-strip widgets draw: every picture is compared against the frame copied out of the
// committed strip, never against a stored screenshot.
#include "EditorTestSupport.h"

#include <BinaryData.h>

#include <cmath>
#include <limits>

namespace
{
using qmtest::countDifferentPixels;
using qmtest::isTransparent;
using qmtest::loadResourceImage;
using qmtest::stripFrame;

juce::Image paintedAtOwnSize (juce::Component& component)
{
    return qmtest::paintToImage (component);
}

//==============================================================================
struct KnobCase
{
    const char* lookAndFeelName;
    std::function<std::unique_ptr<CustomLookAndFeel2Base>()> make;
    const char* stripFile;
    // The size of a single frame, not of the whole strip. The knob is given this same size, so a
    // frame can be compared pixel for pixel without scaling.
    int frameWidth, frameHeight;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<KnobCase>& knobCases()
{
    static const std::vector<KnobCase> cases{
        { "2A drive", [] { return std::make_unique<CustomLookAndFeel2A>(); }, "images/knob_drive.png", 572, 519 },
        { "2B dry mix", [] { return std::make_unique<CustomLookAndFeel2B>(); }, "images/knob_dry_mix.png", 336, 353 },
        { "2C output", [] { return std::make_unique<CustomLookAndFeel2C>(); }, "images/knob_output.png", 551, 507 },
        { "2D input adj", [] { return std::make_unique<CustomLookAndFeel2D>(); }, "images/knob_input_adj.png", 164,
          177 },
        { "2E output adj", [] { return std::make_unique<CustomLookAndFeel2E>(); }, "images/knob_output_adj.png", 173,
          178 },
        { "2F low pass", [] { return std::make_unique<CustomLookAndFeel2F>(); }, "images/knob_low_pass.png", 169, 170 },
        { "2G high pass", [] { return std::make_unique<CustomLookAndFeel2G>(); }, "images/knob_high_pass.png", 157,
          171 },
    };
    return cases;
}

// Paints a real slider, so the look and feel is reached through the framework's own paint path.
// The caller keeps ownership of the look and feel, and the slider detaches from it before
// returning.
juce::Image paintKnob (juce::LookAndFeel& lookAndFeel, int width, int height, double minimum, double maximum,
                       double value)
{
    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&lookAndFeel);
    // The range has to come before the value: setValue clamps to the current range, so 20000 set
    // first would be cut down to the slider's default maximum.
    knob.setRange (minimum, maximum);
    knob.setValue (value, juce::dontSendNotification);
    knob.setSize (width, height);
    // Must be painted before the look and feel is detached, or the default slider drawing would be
    // captured.
    auto image = paintedAtOwnSize (knob);
    knob.setLookAndFeel (nullptr);
    return image;
}

TEST (KnobLookAndFeel, EveryKnobShowsFramesZeroThirtyTwoAndSixtyThreeAtMinimumCentreAndMaximum)
{
    for (const auto& knobCase : knobCases())
    {
        SCOPED_TRACE (knobCase.lookAndFeelName);
        const auto strip = loadResourceImage (knobCase.stripFile);
        ASSERT_TRUE (strip.isValid());
        auto lookAndFeel = knobCase.make();

        // The centre is half of the range: 0.5 * 63 = 31.5, which rounds up to frame 32. The two
        // ends give exactly 0 and 63.
        const std::pair<double, int> valueToFrame[] = { { -12.0, 0 }, { 0.0, 32 }, { 12.0, 63 } };

        for (const auto& [value, frame] : valueToFrame)
        {
            SCOPED_TRACE ("value " + std::to_string (value));
            const auto painted =
                paintKnob (*lookAndFeel, knobCase.frameWidth, knobCase.frameHeight, -12.0, 12.0, value);
            EXPECT_EQ (countDifferentPixels (painted, stripFrame (strip, frame, knobCase.frameHeight)), 0);
        }
    }
}

TEST (KnobLookAndFeel, FrameIsTheCeilingOfSixtyThreeTimesTheLinearProportion)
{
    struct Row
    {
        double minimum, maximum, value;
        int frame;
    };

    // The frame is the ceiling of 63 * (value - minimum) / (maximum - minimum). For -11.9 that is
    // 63 * 0.1 / 24 = 0.26, so frame 1: any move off the minimum leaves frame 0. For 0.4 in 0..0.5
    // it is 50.4, so 51, and the float-rounded 0.4 must agree. For 17 in 0..63 the result must
    // stay 17, although an upward rounding error would make the ceiling 18. The empty range 5..5
    // must give 0 instead of dividing by zero.
    const Row rows[] = {
        { -12.0, 12.0, -12.0, 0 }, { -12.0, 12.0, -11.9, 1 }, { -12.0, 12.0, -0.1, 32 }, { -12.0, 12.0, 0.0, 32 },
        { -12.0, 12.0, 0.1, 32 },  { -12.0, 12.0, 12.0, 63 }, { 0.0, 0.5, 0.4, 51 },     { 0.0, 0.5, (double)0.4f, 51 },
        { 0.0, 0.5, 0.0, 0 },      { 0.0, 0.5, 0.0001, 1 },   { 0.0, 0.5, 0.5, 63 },     { 20.0, 2000.0, 20.0, 0 },
        { 0.0, 63.0, 17.0, 17 },   { 5.0, 5.0, 5.0, 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.value) + " in " + std::to_string (row.minimum) + ".." +
                      std::to_string (row.maximum));
        EXPECT_EQ (CustomLookAndFeel2Base::frameForValue (row.value, row.minimum, row.maximum), row.frame);
    }
}

TEST (KnobLookAndFeel, SkewedRangeStillPicksTheFrameFromTheLinearProportion)
{
    CustomLookAndFeel2D lookAndFeel;
    const auto strip = loadResourceImage ("images/knob_input_adj.png");

    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&lookAndFeel);
    knob.setRange (0.0, 24.0);
    // With this skew the slider's own proportion for 12 in 0..24 is 0.5 to the power 0.3, about
    // 0.81, which would pick frame 52. The linear proportion is 0.5 and picks frame 32, so the two
    // cannot be confused.
    knob.setSkewFactor (0.3);
    knob.setValue (12.0, juce::dontSendNotification);
    knob.setSize (164, 177);
    const auto painted = paintedAtOwnSize (knob);
    knob.setLookAndFeel (nullptr);

    EXPECT_EQ (countDifferentPixels (painted, stripFrame (strip, 32, 177)), 0);
}

TEST (KnobLookAndFeel, FrameIsDrawnAtItsOwnSizeAtTheTopLeftOfALargerArea)
{
    CustomLookAndFeel2F lookAndFeel;
    const auto strip = loadResourceImage ("images/knob_low_pass.png");
    // The area is 300 x 260 but the frame is only 169 x 170. The value is the maximum, so frame 63
    // is expected.
    const auto painted = paintKnob (lookAndFeel, 300, 260, 2000.0, 20000.0, 20000.0);

    EXPECT_EQ (countDifferentPixels (painted, stripFrame (strip, 63, 170)), 0);
    // Together these two checks cover everything outside the frame: the 131 columns to its right
    // at full height, and the 90 rows beneath it.
    EXPECT_TRUE (isTransparent (painted, { 169, 0, 300 - 169, 260 }));
    EXPECT_TRUE (isTransparent (painted, { 0, 170, 169, 260 - 170 }));
}

TEST (KnobLookAndFeel, StripsComeFromTheImageCacheAndAreSharedBetweenInstances)
{
    CustomLookAndFeel2A first;
    CustomLookAndFeel2A second;

    ASSERT_TRUE (first.filmStrip.isValid());
    // Both instances are alive here, so equal pixel addresses mean one shared copy and not memory
    // that was used again.
    EXPECT_EQ (first.filmStrip.getPixelData(), second.filmStrip.getPixelData());
    EXPECT_EQ (first.filmStrip.getWidth(), 572);
    // 64 frames of 519 rows each.
    EXPECT_EQ (first.filmStrip.getHeight(), 33216);
}

//==============================================================================
TEST (FilmStripComponent, LevelPicksTheFrameAndTheFrameFillsTheComponent)
{
    const auto strip = loadResourceImage ("images/meter_left.png");
    ASSERT_TRUE (strip.isValid());

    struct Row
    {
        float level;
        int frame;
    };

    // Unlike the knobs, the meter rounds down: the frame is level * 64, limited to 0..63. So
    // 0.0156 gives 0.998 and frame 0, while 0.0157 gives 1.005 and frame 1. A level of 1.0 would
    // give 64 and is held at 63. The huge and infinite levels must be limited before conversion to
    // int, which cannot hold them, and NaN has to fall back to frame 0.
    const Row rows[] = {
        { 0.0f, 0 },    { 0.5f, 32 },    { std::numeric_limits<float>::quiet_NaN(), 0 },
        { 7.3f, 63 },   { -0.2f, 0 },    { 63.0f / 64.0f, 63 },
        { 1.0f, 63 },   { 1.0e30f, 63 }, { std::numeric_limits<float>::infinity(), 63 },
        { 0.0156f, 0 }, { 0.0157f, 1 },
    };

    // The meter keeps reading this atomic, so changing it between paints is enough to move the
    // meter. It is declared first so that it outlives the component.
    std::atomic<float> level{ 0.0f };
    FilmStripComponent meter (level);
    // The meter gets the embedded copy of the picture while the expected frames come from the
    // resource file, so the comparison also shows that the two agree.
    meter.setFilmStrip (
        juce::ImageCache::getFromMemory (BinaryData::temp_binary_data_0, BinaryData::temp_binary_data_0Size), 64);
    meter.setSize (69, 365);

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("level " + std::to_string (row.level));
        level = row.level;
        EXPECT_EQ (countDifferentPixels (paintedAtOwnSize (meter), stripFrame (strip, row.frame, 365)), 0);
    }
}

TEST (FilmStripComponent, DrawsNothingWithoutAStripAndDoesNotRepaintOnItsOwn)
{
    std::atomic<float> level{ 0.5f };
    FilmStripComponent meter (level);
    meter.setSize (69, 365);

    EXPECT_TRUE (isTransparent (paintedAtOwnSize (meter), meter.getLocalBounds()));
    // The repaint timer starts only once a strip has been set, so a meter without one causes no
    // repeated painting.
    EXPECT_FALSE (meter.isTimerRunning());

    meter.setFilmStrip (juce::Image (juce::Image::ARGB, 69, 365 * 64, true), 0);
    EXPECT_TRUE (isTransparent (paintedAtOwnSize (meter), meter.getLocalBounds()));
}

TEST (FilmStripComponent, SettingTheStripStartsTheThirtyThreeMillisecondRepaintTimer)
{
    std::atomic<float> level{ 0.0f };
    FilmStripComponent meter (level);
    meter.setFilmStrip (loadResourceImage ("images/meter_right.png"), 64);

    EXPECT_TRUE (meter.isTimerRunning());
    // About 30 repaints a second. An atomic cannot announce a change, so the meter has to look at
    // it regularly.
    EXPECT_EQ (meter.getTimerInterval(), 33);
}

// 14 rows divided by 4 frames gives 3 rows each, rounded down, with rows 12 and 13 left over. A
// level of 0.99 gives 3.96 and so frame 3, which is rows 9 to 11, all yellow. White would appear
// if the frame height were rounded up or the leftover rows were stretched in.
TEST (FilmStripComponent, FrameHeightRoundsDownSoLeftoverRowsNeverShow)
{
    // Four frames of 3 rows plus 2 leftover rows, each frame a different colour.
    juce::Image strip (juce::Image::ARGB, 2, 14, true);
    const juce::Colour colours[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue,
                                     juce::Colours::yellow };
    // The y < 12 test also keeps y / 3 within the four colours, since row 12 would give index 4.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 2; ++x)
            strip.setPixelAt (x, y, y < 12 ? colours[y / 3] : juce::Colours::white);

    std::atomic<float> level{ 0.99f };
    FilmStripComponent meter (level);
    meter.setFilmStrip (strip, 4);
    meter.setSize (2, 3);

    const auto painted = paintedAtOwnSize (meter);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ (painted.getPixelAt (0, y).getARGB(), juce::Colours::yellow.getARGB());
}

//==============================================================================
template <typename ButtonType>
std::unique_ptr<juce::Button> makeButton (juce::Image strip)
{
    auto button = std::make_unique<ButtonType> ("button");
    // The strip is a member of the concrete button types, so it has to be set before the pointer
    // is returned as a plain juce::Button.
    button->filmStrip = strip;
    return button;
}

TEST (ImageButtons, PushButtonShowsPressedFrameInItsUpperHalfOnlyWhileDown)
{
    const auto strip = loadResourceImage ("images/button_save.png");
    auto button = makeButton<DunmarrowSimpleButton> (strip);
    // Twice as tall as a 60 row frame, because the button draws only into its upper half.
    button->setSize (60, 120);

    // Hovering must look the same as normal. Only the down state picks the second frame.
    const std::pair<juce::Button::ButtonState, int> stateToFrame[] = {
        { juce::Button::buttonNormal, 0 },
        { juce::Button::buttonOver, 0 },
        { juce::Button::buttonDown, 1 },
    };

    for (const auto& [state, frame] : stateToFrame)
    {
        SCOPED_TRACE ("state " + std::to_string ((int)state));
        // Sets the visual state directly, so no mouse or message loop is needed.
        button->setState (state);
        const auto painted = paintedAtOwnSize (*button);
        EXPECT_EQ (countDifferentPixels (painted, stripFrame (strip, frame, 60)), 0);
        EXPECT_TRUE (isTransparent (painted, { 0, 60, 60, 60 }));
    }
}

TEST (ImageButtons, PushButtonOfOddHeightDrawsIntoTheUpperFloorHalf)
{
    juce::Image strip (juce::Image::ARGB, 4, 8, true);
    // Two frames of 4 x 4: red for the normal state, blue for the pressed one.
    strip.clear ({ 0, 0, 4, 4 }, juce::Colours::red);
    strip.clear ({ 0, 4, 4, 4 }, juce::Colours::blue);

    auto button = makeButton<DunmarrowSimpleButton> (strip);
    // Half of 9 rounds down to 4, so the red frame fills rows 0 to 3 and rows 4 to 8 stay blank.
    button->setSize (4, 9);
    const auto painted = paintedAtOwnSize (*button);

    EXPECT_EQ (painted.getPixelAt (1, 3).getARGB(), juce::Colours::red.getARGB());
    EXPECT_TRUE (isTransparent (painted, { 0, 4, 4, 5 }));
}

TEST (ImageButtons, SwitchShowsTopFrameWhenOnAndKeyShowsBottomFrameWhenOnWhateverThePointerDoes)
{
    struct Row
    {
        const char* name;
        bool isKey;
        const char* stripFile;
        int width, frameHeight;
    };

    const Row rows[] = {
        { "overdrive switch", false, "images/switch_overdrive.png", 255, 266 },
        { "link switch", false, "images/switch_link.png", 150, 96 },
        { "T key", true, "images/key_t.png", 149, 151 },
        { "P1 key", true, "images/key_p1.png", 142, 151 },
        { "P2 key", true, "images/key_p2.png", 147, 153 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto strip = loadResourceImage (row.stripFile);
        // Both branches return the same juce::Button pointer type, which lets one loop cover the
        // two unrelated button classes.
        auto button = row.isKey ? makeButton<Machinetogglebutton> (strip) : makeButton<Retrotogglebutton> (strip);
        button->setSize (row.width, row.frameHeight);

        for (const bool on : { false, true })
        {
            for (const auto state : { juce::Button::buttonNormal, juce::Button::buttonDown })
            {
                button->setToggleState (on, juce::dontSendNotification);
                button->setState (state);
                // Switches and keys have their frames in opposite order. A key that is on has on
                // == isKey, giving frame 1, and a switch that is on gives frame 0. Off reverses
                // both, and the pressed state plays no part.
                const auto expectedFrame = (on == row.isKey) ? 1 : 0;
                EXPECT_EQ (countDifferentPixels (paintedAtOwnSize (*button),
                                                 stripFrame (strip, expectedFrame, row.frameHeight)),
                           0)
                    << (on ? "on" : "off") << ", state " << (int)state;
            }
        }
    }
}

TEST (ImageButtons, WithoutAnImageNothingIsDrawnButClicksStillWork)
{
    Retrotogglebutton toggle ("switch");
    toggle.setSize (20, 20);
    DunmarrowSimpleButton push ("push");
    push.setSize (20, 40);
    int clicks = 0;
    push.onClick = [&] { ++clicks; };

    // Neither button has been given a strip, so painting must cope with an invalid image.
    EXPECT_TRUE (isTransparent (paintedAtOwnSize (toggle), toggle.getLocalBounds()));
    EXPECT_TRUE (isTransparent (paintedAtOwnSize (push), push.getLocalBounds()));

    toggle.triggerClick();
    push.triggerClick();
    // Both clicks are only posted, so neither has taken effect until the message loop runs.
    qmtest::runMessageLoopFor (50);

    // The toggle started off, so its one click leaves it on.
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_EQ (clicks, 1);
}
} // namespace
