// The editor window: size and its settings file, layout and scaling, drawing, teardown.
#include "EditorTestSupport.h"

#include <BinaryData.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

namespace
{
using qmtest::EditorSettingsGuard;

// Checks the plugin editor's window from its first opening to its destruction. The tests open and
// close a real editor through the shared fixture, then compare its size, children, painted pixels
// and member addresses with expected values. The size travels in a loop: a resize writes width
// over 2551 into the settings as sizeRatio, and the next opening turns that ratio back into a
// size. An editor has to be open before its members or settings are read, and the tests of stored
// sizes close it and open it again.
class EditorWindowTest : public qmtest::EditorTest
{
protected:
    // The settings are reached through the open editor, so call this only between openEditor and
    // closeEditor, and do not keep the reference past the close.
    juce::PropertiesFile& settings() { return *editor->editorSettings.getCommonSettings (true); }
};

TEST_F (EditorWindowTest, FirstOpenIsAtFiftyFivePercentAndStoresTheSinglePrecisionRatio)
{
    openEditor();
    EXPECT_EQ (editor->getWidth(), 1403);
    EXPECT_EQ (editor->getHeight(), 565);
    // The comparison is exact, so the quotient is formed in float and only then widened. A ratio
    // computed in double would differ in its low digits.
    EXPECT_EQ (settings().getDoubleValue ("sizeRatio"), (double)(1403.0f / 2551.0f));

    closeEditor();
    ASSERT_TRUE (EditorSettingsGuard::commonFile().existsAsFile() || EditorSettingsGuard::userFile().existsAsFile());
    openEditor();
    EXPECT_EQ (editor->getWidth(), 1403);
    EXPECT_EQ (editor->getHeight(), 565);
}

// Each row enters as settings text, so parsing, limiting and the size calculation are tested
// together. Products are cut, not rounded: 0.7 gives 1785.7 by 719.6 and opens at 1785 by 719. The
// ratio is held between 0.25 and 1, so 3.5 opens at full size.
TEST_F (EditorWindowTest, StoredRatioSetsTheSizeAndBadRatiosAreBroughtIntoTheLimits)
{
    struct Row
    {
        const char* stored;
        int width, height;
    };

    // The fourth row is the first-open ratio in float precision. It lies just above 1403 / 2551,
    // so the cut product is still 1403. The last row would give 636.98 by 256.69 without the lower
    // limit, cut to 636 by 256 and so one pixel too small each way.
    const Row rows[] = {
        { "1", 2551, 1028 },
        { "0.25", 637, 257 },
        { "0.7", 1785, 719 },
        { "0.5499804019927979", 1403, 565 },
        // Not a number, zero, negative, huge, and a ratio just under the smallest size.
        { "garbage", 637, 257 },
        { "0", 637, 257 },
        { "-2", 637, 257 },
        { "1e300", 2551, 1028 },
        { "3.5", 2551, 1028 },
        { "0.2497", 637, 257 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.stored);
        EditorSettingsGuard::storeSizeRatioText (row.stored);
        openEditor();
        EXPECT_EQ (editor->getWidth(), row.width);
        EXPECT_EQ (editor->getHeight(), row.height);
        closeEditor();
    }
}

// NaN needs a case of its own: every ordering comparison with it is false, so a plain minimum and
// maximum check can let it through to the conversion to whole pixels.
TEST_F (EditorWindowTest, InitialSizeKeepsTheAspectForEveryClampedRatio)
{
    for (const double ratio : { -1.0, 0.0, 0.1, 0.25, 0.6, 1.0, 2.0, std::nan (""), HUGE_VAL, -HUGE_VAL })
    {
        const auto size = OstemarAudioProcessorEditor::initialSizeForRatio (ratio);
        EXPECT_GE (size.getWidth(), 637) << ratio;
        EXPECT_GE (size.getHeight(), 257) << ratio;
        EXPECT_LE (size.getWidth(), 2551) << ratio;
        EXPECT_LE (size.getHeight(), 1028) << ratio;
        // Width and height are cut to whole pixels separately, so the aspect is only near. At 0.25
        // the size is 637 by 257, which gives 2.4786 against 2.4815.
        EXPECT_NEAR ((double)size.getWidth() / size.getHeight(), 2551.0 / 1028.0, 0.01) << ratio;
    }
}

TEST_F (EditorWindowTest, ResizingKeepsTheAspectWithinTheLimitsAndRewritesTheRatio)
{
    openEditor();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 2551.0 / 1028.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 637);
    EXPECT_EQ (constrainer->getMinimumHeight(), 257);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2551);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1028);
    EXPECT_TRUE (editor->isResizable());

    editor->setBoundsConstrained ({ 0, 0, 5000, 100 });
    EXPECT_LE (editor->getWidth(), 2551);
    EXPECT_GE (editor->getHeight(), 257);

    // The smallest size is not exactly at the fixed aspect: 637 / 2.4815 is 256.7. The constrainer
    // may move a side to restore the aspect, which is why a height of 256 and a width of up to 640
    // are accepted.
    editor->setBoundsConstrained ({ 0, 0, 100, 40 });
    EXPECT_GE (editor->getWidth(), 637);
    EXPECT_GE (editor->getHeight(), 256);
    EXPECT_LE (editor->getWidth(), 640);

    // The ratio is read back before closing, so the resize itself has to store it. In float, 2001
    // / 2551 comes out slightly low; on reopening the product is about 2000.99996 and is cut to
    // 2000.
    editor->setSize (2001, 806);
    EXPECT_EQ (settings().getDoubleValue ("sizeRatio"), (double)(2001.0f / 2551.0f));
    closeEditor();

    openEditor();
    EXPECT_EQ (editor->getWidth(), 2000) << "the single-precision ratio can reopen one pixel narrower";
}

// The editor's member that a layout row names.
juce::Component* memberNamed (OstemarAudioProcessorEditor& e, const juce::String& name)
{
    // The table points into the open editor and is built anew on each call, so no pointer to a
    // closed editor is kept. A new layout row needs an entry here, or the result is null and the
    // layout test stops at that row.
    const std::pair<const char*, juce::Component*> members[] = {
        { "driveKnob", e.driveKnob.get() },
        { "outputKnob", e.outputKnob.get() },
        { "intrimKnob", e.intrimKnob.get() },
        { "outtrimKnob", e.outtrimKnob.get() },
        { "drymixKnob", e.drymixKnob.get() },
        { "lpKnob", e.lpKnob.get() },
        { "hpKnob", e.hpKnob.get() },
        { "overDriveButton", &e.overDriveButton },
        { "typeTbutton", &e.typeTbutton },
        { "typeP1button", &e.typeP1button },
        { "typeP2button", &e.typeP2button },
        { "presetBox", &e.presetBox },
        { "saveButton", &e.saveButton },
        { "deleteButton", &e.deleteButton },
        { "previousPresetButton", &e.previousPresetButton },
        { "nextPresetButton", &e.nextPresetButton },
        { "linkOnOfFButton", &e.linkOnOfFButton },
        { "meterLeft", &e.meterLeft },
        { "meterRight", &e.meterRight },
    };
    for (const auto& [member, component] : members)
        if (name == member)
            return component;
    return nullptr;
}

// The editor's child that takes a click at a point of the window.
juce::Component* childAt (OstemarAudioProcessorEditor& e, juce::Point<int> point)
{
    // getComponentAt gives the deepest component, such as the label inside a combo box, so the
    // loop climbs to the editor's direct child. If only the editor itself was hit, no ancestor has
    // it as parent and the climb ends in null.
    auto* hit = e.getComponentAt (point);
    while (hit != nullptr && hit->getParentComponent() != &e)
        hit = hit->getParentComponent();
    return hit;
}

// Each row of the layout table, at a window size that is not the design size: the control sits at
// its design rectangle under one uniform scale, and a click at the rectangle's centre reaches it.
TEST_F (EditorWindowTest, EveryControlSitsAtItsLayoutRowScaledByWidthOverDesignWidth)
{
    openEditor();
    editor->setSize (1800, 725);
    editor->setVisible (true); // hit-testing finds nothing in a hidden component
    // The transforms below are compared exactly, so this has to be the same float value that the
    // editor uses, about 0.7056. The height plays no part in it.
    const float ratio = 1800.0f / (float)EditorLayout::designWidth;

    for (const auto& row : EditorLayout::widgets)
    {
        SCOPED_TRACE (row.name);
        auto* component = memberNamed (*editor, row.name);
        ASSERT_NE (component, nullptr);
        const juce::Rectangle<int> design (row.bounds.x, row.bounds.y, row.bounds.width, row.bounds.height);
        EXPECT_EQ (component->getBounds(), design);
        EXPECT_EQ (component->getTransform(), juce::AffineTransform::scale (ratio));
        EXPECT_TRUE (component->isVisible());

        const auto centre = (design.getCentre().toFloat() * ratio).roundToInt();
        EXPECT_EQ (childAt (*editor, centre), component);
    }

    EXPECT_TRUE (editor->modelKnob->getBounds().isEmpty());
    EXPECT_FALSE (
        editor->modelKnob->contains (editor->modelKnob->getLocalPoint (editor.get(), juce::Point<int> (0, 0))));
}

TEST_F (EditorWindowTest, ChildrenAreStackedInConstructionOrderWithTheResizeCornerOnTop)
{
    openEditor();
    // JUCE keeps children from back to front, so this order decides what is painted over what and
    // which widget gets a click where two overlap. modelKnob counts as a child although it has no
    // area.
    const std::vector<juce::Component*> expected{
        editor->driveKnob.get(),   editor->outputKnob.get(), editor->intrimKnob.get(), editor->outtrimKnob.get(),
        editor->drymixKnob.get(),  editor->lpKnob.get(),     editor->hpKnob.get(),     editor->modelKnob.get(),
        &editor->presetBox,        &editor->saveButton,      &editor->deleteButton,    &editor->previousPresetButton,
        &editor->nextPresetButton, &editor->meterLeft,       &editor->meterRight,      &editor->typeTbutton,
        &editor->typeP1button,     &editor->typeP2button,    &editor->overDriveButton, &editor->linkOnOfFButton,
    };

    const auto& children = editor->getChildren();
    ASSERT_EQ ((size_t)children.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (children[(int)i], expected[i]) << "child " << i;
    EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (children.getLast()), nullptr);
}

TEST_F (EditorWindowTest, WidgetsCarryTheirNamesSettingsAndLookAndFeels)
{
    openEditor();

    struct KnobRow
    {
        juce::Slider* knob;
        const char* name;
        juce::LookAndFeel* lookAndFeel;
        bool bubble;
        const char* suffix;
    };
    const KnobRow knobs[] = {
        { editor->driveKnob.get(), "driveKnob", &editor->driveKnobLookAndFeel, false, "" },
        { editor->outputKnob.get(), "outputKnob", &editor->outputKnobLookAndFeel, false, "" },
        { editor->intrimKnob.get(), "intrimKnob", &editor->intrimKnobLookAndFeel, true, " dB" },
        { editor->outtrimKnob.get(), "outtrimKnob", &editor->outtrimKnobLookAndFeel, true, " dB" },
        { editor->drymixKnob.get(), "drymixKnob", &editor->drymixKnobLookAndFeel, true, " dB" },
        { editor->lpKnob.get(), "lpKnob", &editor->lpKnobLookAndFeel, true, " Hz" },
        { editor->hpKnob.get(), "hpKnob", &editor->hpKnobLookAndFeel, true, " Hz" },
    };
    for (const auto& row : knobs)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.knob->getName(), row.name);
        EXPECT_EQ (row.knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (row.knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (&row.knob->getLookAndFeel(), row.lookAndFeel);
        EXPECT_EQ (row.knob->getTextValueSuffix(), row.suffix);
    }

    EXPECT_EQ (editor->typeP1button.getName(), "typeP1P1button");
    EXPECT_EQ (editor->saveButton.getName(), "Save Button");
    EXPECT_EQ (editor->previousPresetButton.getName(), "Previous Preset Button");
    EXPECT_EQ (&editor->presetBox.getLookAndFeel(), &editor->presetLookAndFeel);
    // A shared non-zero group id makes JUCE switch the other keys off when one is turned on, so
    // the three exclude each other.
    for (auto* key : { &editor->typeTbutton, &editor->typeP1button, &editor->typeP2button })
        EXPECT_EQ (key->getRadioGroupId(), 42);
    for (auto* button :
         { &editor->saveButton, &editor->deleteButton, &editor->previousPresetButton, &editor->nextPresetButton })
        EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (EditorWindowTest, NextButtonLiesAbovePreviousWhereTheyOverlapAndTheLowerHalfTakesClicks)
{
    openEditor();
    editor->setSize (2551, 1028);
    editor->setVisible (true);

    // Inside both rectangles, in the lower half of Save.
    const auto& next = EditorLayout::nextPresetButton.bounds;
    const auto& save = EditorLayout::saveButton.bounds;
    // Four pixels to either side of Next's left edge: inside it, Next wins as the later child;
    // outside it, Previous gets the click. The window has its design size, so layout numbers serve
    // as window coordinates.
    EXPECT_EQ (editor->getComponentAt (next.x + 4, 60), &editor->nextPresetButton);
    EXPECT_EQ (editor->getComponentAt (next.x - 4, 60), &editor->previousPresetButton);
    EXPECT_EQ (editor->getComponentAt (save.x + save.width / 2, save.y + save.height - 14), &editor->saveButton);
}

TEST_F (EditorWindowTest, PaintStretchesTheBackgroundOverTheWholeWindow)
{
    openEditor();
    editor->setSize (2551, 1028);

    juce::Image painted (juce::Image::ARGB, 2551, 1028, true);
    {
        // Calling paint directly draws only the editor's own content, so no child covers the
        // background. The inner block ends the Graphics before the pixels are read.
        juce::Graphics g (painted);
        editor->paint (g);
    }
    const auto background = qmtest::loadResourceImage ("images/background.png").convertedToFormat (juce::Image::ARGB);
    EXPECT_EQ (qmtest::countDifferentPixels (painted, background), 0);
}

TEST_F (EditorWindowTest, KeysAndSwitchesDrawTheirStateInsideTheEditor)
{
    openEditor();
    qmtest::runMessageLoopFor (50);

    const auto key = qmtest::loadResourceImage ("images/key_t.png");
    const auto overDrive = qmtest::loadResourceImage ("images/switch_overdrive.png");
    const auto keyFrame = EditorLayout::typeTbutton.picture.frameHeight;
    const auto overDriveFrame = EditorLayout::overDriveButton.picture.frameHeight;
    EXPECT_EQ (qmtest::countDifferentPixels (qmtest::paintToImage (editor->typeTbutton),
                                             qmtest::stripFrame (key, 1, keyFrame)),
               0);
    EXPECT_EQ (qmtest::countDifferentPixels (qmtest::paintToImage (editor->overDriveButton),
                                             qmtest::stripFrame (overDrive, 0, overDriveFrame)),
               0);

    // triggerClick only posts the click, so the message loop has to run before the switch can move
    // from frame 0 to frame 1.
    editor->overDriveButton.triggerClick();
    qmtest::runMessageLoopFor (50);
    EXPECT_EQ (qmtest::countDifferentPixels (qmtest::paintToImage (editor->overDriveButton),
                                             qmtest::stripFrame (overDrive, 1, overDriveFrame)),
               0);
}

TEST_F (EditorWindowTest, BothMetersShowTheProcessorsLevel)
{
    openEditor();
    // The level is set after opening, so a meter that kept a value from its construction would
    // fail. A level of 0.5 has to show frame 32 of each meter's own strip.
    processor.meterLevel = 0.5f;

    const auto left = qmtest::loadResourceImage ("images/meter_left.png");
    const auto right = qmtest::loadResourceImage ("images/meter_right.png");
    EXPECT_EQ (
        qmtest::countDifferentPixels (qmtest::paintToImage (editor->meterLeft),
                                      qmtest::stripFrame (left, 32, EditorLayout::meterLeft.picture.frameHeight)),
        0);
    EXPECT_EQ (
        qmtest::countDifferentPixels (qmtest::paintToImage (editor->meterRight),
                                      qmtest::stripFrame (right, 32, EditorLayout::meterRight.picture.frameHeight)),
        0);
}

// Members go in reverse declaration order, and members of one access level lie at rising addresses in
// declaration order: so the addresses show that every attachment goes before its widget, every widget
// before its look-and-feel, and the preset box (whose look-and-feel the destructor clears) last.
TEST_F (EditorWindowTest, TeardownOrderDestroysAttachmentsBeforeWidgetsAndWidgetsBeforeLookAndFeels)
{
    openEditor();
    // For a knob this is the address of the member that holds it, not of the knob itself, because
    // destruction follows the order of the members. The cast to a byte pointer lets members of
    // different types be compared.
    const auto at = [] (const auto& member) { return reinterpret_cast<const char*> (&member); };
    auto& e = *editor;

    EXPECT_LT (at (e.presetBox), at (e.driveKnobLookAndFeel));
    EXPECT_LT (at (e.presetBox), at (e.presetLookAndFeel));
    for (const auto* lookAndFeel :
         { at (e.driveKnobLookAndFeel), at (e.drymixKnobLookAndFeel), at (e.outputKnobLookAndFeel),
           at (e.intrimKnobLookAndFeel), at (e.outtrimKnobLookAndFeel), at (e.lpKnobLookAndFeel),
           at (e.hpKnobLookAndFeel), at (e.presetLookAndFeel) })
    {
        EXPECT_LT (lookAndFeel, at (e.saveButton));
        EXPECT_LT (lookAndFeel, at (e.lpKnob));
        EXPECT_LT (lookAndFeel, at (e.driveKnob));
    }
    // A JUCE attachment removes itself from its widget as it is destroyed, so the widget has to be
    // alive at that moment.
    for (const auto* widget :
         { at (e.saveButton), at (e.nextPresetButton), at (e.overDriveButton), at (e.linkOnOfFButton),
           at (e.typeTbutton), at (e.typeP2button), at (e.lpKnob), at (e.modelKnob) })
    {
        EXPECT_LT (widget, at (e.overDriveAttachment));
        EXPECT_LT (widget, at (e.typeP2Attachment));
        EXPECT_LT (widget, at (e.modelAttachment));
    }
    EXPECT_LT (at (e.typeP2Attachment), at (e.meterLeft));
    EXPECT_LT (at (e.meterRight), at (e.editorSettings));
}

// Opens and closes the editor again and again while the audio thread keeps processing blocks, the
// way a host does; the leak detector and the sanitizer build watch for leaks and use after free.
TEST_F (EditorWindowTest, FiftyOpenAndCloseCyclesWithTheProcessorRunningOnAnotherThread)
{
    // The optional lets the run be ended by reset before the level is read, and leaving the scope
    // ends it as well if the test returns early.
    std::optional<qmtest::RunningAudio> audio (processor);

    for (int cycle = 0; cycle < 50; ++cycle)
    {
        openEditor();
        editor->typeP1button.triggerClick();
        // Ten of the fifty cycles also resize, from 637 wide at cycle 0 to 1987 at cycle 45. Cycle
        // 5 gives 787 by 317.
        if (cycle % 5 == 0)
            editor->setSize (637 + cycle * 30, (int)((637 + cycle * 30) / (2551.0 / 1028.0)));
        qmtest::runMessageLoopFor (20);
        qmtest::paintToImage (*editor);
        closeEditor();
    }

    audio.reset();
    // A level above zero shows that blocks with signal were processed, so the cycles did not run
    // against an idle processor.
    EXPECT_GT (processor.meterLevel.load(), 0.0f);
}
} // namespace
