// The Save, Delete, Previous and Next buttons, clicked through the framework.
#include "EditorTestSupport.h"

namespace
{
using qmtest::raw;
using qmtest::setRaw;

// Each test starts with an empty preset folder, writes its files through the processor's own
// preset manager, then opens the editor and clicks real buttons. Presets are written before
// openEditor, and the one written last becomes the current preset, so a test that wants another
// starting point sets Current_Selected_Preset itself. Results are read from three places: the box
// text, the raw parameter, and the two properties on the state tree.
class PresetButtonTest : public qmtest::EditorTest
{
protected:
    void SetUp() override
    {
        // Item ids, item counts and wrap-around all depend on exactly which files exist, so
        // anything left by an earlier test has to go first.
        folder().deleteRecursively();
        folder().createDirectory();
    }

    juce::File folder() const { return processor.presetManager->presetDirectory; }

    // Writes a preset file whose drive parameter holds the given value.
    void writePreset (const juce::String& relativePath, float drive)
    {
        // Changing the parameter does not update the state tree at once:
        // AudioProcessorValueTreeState copies values across on a timer. Saving before the two
        // agree could write the previous preset's value into this file, so the message loop runs
        // until the tree has caught up. If the wait fails, the assertion returns from this helper
        // before a file is written.
        setRaw (processor, "driveKnob", drive);
        ASSERT_TRUE (qmtest::runMessageLoopUntil (
            [&]
            {
                return (float)(double)processor.apvts->state.getChildWithProperty ("id", "driveKnob")["value"] ==
                       raw (processor, "driveKnob");
            }));
        auto file = folder().getChildFile (relativePath);
        // A path such as "one/x.qvk" needs its "one" folder to exist before the save.
        file.getParentDirectory().createDirectory();
        processor.presetManager->savePresetInternal (nullptr, file);
    }

    // triggerClick only posts the click, so the handler has not run when it returns. Running the
    // message loop for a while lets the click and what follows from it finish before the caller
    // checks anything.
    void click (juce::Button& button)
    {
        button.triggerClick();
        qmtest::runMessageLoopFor (80);
    }

    // This is the text as displayed, so it carries the trailing star of a modified preset: "B*"
    // instead of "B".
    juce::String shown() const { return editor->presetBox.getText(); }
    float drive() { return raw (processor, "driveKnob"); }
    // A property that is not set converts to an empty string here, and to false in the check
    // below.
    juce::String currentPresetName() { return processor.apvts->state["Current_Selected_Preset"]; }
    bool isMarkedModified() { return processor.apvts->state["Preset_Has_Been_Modified"]; }
};

TEST_F (PresetButtonTest, NextAndPreviousStepThroughTheMenuWrappingAndLoadEachPreset)
{
    writePreset ("A.qvk", 0.1f);
    writePreset ("B.qvk", 0.2f);
    writePreset ("C.qvk", 0.3f);
    // Writing C last made it the current preset. Naming B instead starts the walk in the middle,
    // at id 2 of A, B, C.
    processor.apvts->state.setProperty ("Current_Selected_Preset", "B", nullptr);
    openEditor();
    ASSERT_EQ (editor->presetBox.getSelectedId(), 2);

    // Starting from B: Next gives C, Next wraps to A, Previous wraps back to C, Previous gives B.
    // The distinct drive values show that each step loads the file as well as changing the text.
    const std::pair<juce::Button*, std::pair<const char*, float>> steps[] = {
        { &editor->nextPresetButton, { "C", 0.3f } },
        { &editor->nextPresetButton, { "A", 0.1f } },
        { &editor->previousPresetButton, { "C", 0.3f } },
        { &editor->previousPresetButton, { "B", 0.2f } },
    };
    for (const auto& [button, expected] : steps)
    {
        click (*button);
        EXPECT_EQ (shown(), expected.first);
        EXPECT_FLOAT_EQ (drive(), expected.second);
        EXPECT_EQ (currentPresetName(), expected.first);
    }
}

TEST_F (PresetButtonTest, SteppingRunsThroughSubMenusInItemOrder)
{
    writePreset ("one/x.qvk", 0.11f);
    writePreset ("one/y.qvk", 0.12f);
    writePreset ("Top.qvk", 0.13f);
    processor.apvts->state.setProperty ("Current_Selected_Preset", "Top", nullptr);
    openEditor();

    // The sub-menu's items come before Top, so the first click, made from Top, already wraps to x.
    // The fourth click wraps the same way again.
    const char* expected[] = { "x", "y", "Top", "x" };
    for (auto* name : expected)
    {
        click (editor->nextPresetButton);
        EXPECT_EQ (shown(), name);
    }
}

TEST_F (PresetButtonTest, WithNothingSelectedNextTakesTheFirstAndPreviousTheLast)
{
    writePreset ("A.qvk", 0.1f);
    writePreset ("B.qvk", 0.2f);
    writePreset ("C.qvk", 0.3f);

    for (const auto& [useNext, expected] : { std::pair<bool, const char*>{ true, "A" }, { false, "C" } })
    {
        // No file has this name, so the box opens with id 0. It is set again on each pass because
        // the previous click made a listed preset current.
        processor.apvts->state.setProperty ("Current_Selected_Preset", "Unlisted", nullptr);
        openEditor();
        ASSERT_EQ (editor->presetBox.getSelectedId(), 0);
        click (useNext ? editor->nextPresetButton : editor->previousPresetButton);
        EXPECT_EQ (shown(), expected);
        closeEditor();
    }
}

TEST_F (PresetButtonTest, WhileMarkedModifiedNothingIsSelectedAndDeleteDoesNothing)
{
    writePreset ("A.qvk", 0.1f);
    writePreset ("B.qvk", 0.2f);
    // B was written last and is current. The flag makes the box show its name with a star while no
    // menu item is selected, which is why Delete finds nothing to remove and Next below starts at
    // A.
    processor.apvts->state.setProperty ("Preset_Has_Been_Modified", true, nullptr);
    openEditor();
    ASSERT_EQ (shown(), "B*");

    click (editor->deleteButton);
    EXPECT_TRUE (folder().getChildFile ("B.qvk").existsAsFile());
    EXPECT_EQ (currentPresetName(), "B");

    click (editor->nextPresetButton);
    EXPECT_EQ (shown(), "A");
}

TEST_F (PresetButtonTest, SinglePresetSelectedStaysSelectedAndIsNotReloaded)
{
    writePreset ("Only.qvk", 0.2f);
    openEditor();
    ASSERT_EQ (shown(), "Only");
    // Moves the parameter away from the 0.2 in the file. With one item, both buttons land on the
    // preset already selected, and a reload would bring 0.2 back.
    setRaw (processor, "driveKnob", 0.4f);

    click (editor->nextPresetButton);
    click (editor->previousPresetButton);
    EXPECT_EQ (shown(), "Only");
    EXPECT_FLOAT_EQ (drive(), 0.4f);
}

TEST_F (PresetButtonTest, DeleteRemovesTheSelectedFileClearsTheNameAndDeselects)
{
    writePreset ("Keep.qvk", 0.1f);
    writePreset ("Gone.qvk", 0.2f);
    openEditor();
    ASSERT_EQ (shown(), "Gone");

    click (editor->deleteButton);

    EXPECT_FALSE (folder().getChildFile ("Gone.qvk").exists());
    EXPECT_TRUE (folder().getChildFile ("Keep.qvk").existsAsFile());
    EXPECT_EQ (currentPresetName(), "");
    EXPECT_FALSE (isMarkedModified());
    // Keep is still listed, but it does not take over the selection.
    EXPECT_EQ (editor->presetBox.getNumItems(), 1);
    EXPECT_EQ (editor->presetBox.getSelectedId(), 0);
    EXPECT_EQ (shown(), "");
    EXPECT_FLOAT_EQ (drive(), 0.2f) << "the parameters stay as they were";
}

TEST_F (PresetButtonTest, DeletingTheOnlyPresetLeavesAnEmptyMenu)
{
    writePreset ("Only.qvk", 0.2f);
    openEditor();
    click (editor->deleteButton);

    EXPECT_EQ (editor->presetBox.getNumItems(), 0);
    EXPECT_TRUE (processor.presetManager->presetFiles.isEmpty());
    EXPECT_EQ (currentPresetName(), "");

    // Next on an empty menu does nothing; Previous selects nothing.
    click (editor->nextPresetButton);
    click (editor->previousPresetButton);
    EXPECT_EQ (shown(), "");
}

TEST_F (PresetButtonTest, SaveThroughTheDialogWritesTheFileListsItAndShowsItSelected)
{
    QM_REQUIRE_DISPLAY();
    writePreset ("A.qvk", 0.1f);
    openEditor();
    // Differs from the 0.1 stored in A, so the value read back at the end can only come from the
    // new file.
    setRaw (processor, "driveKnob", 0.33f);

    // Has to exist before the click, because the click is what opens the dialog it answers.
    qmtest::FileDialogAnswerer answerer ("Lead.qvk");
    click (editor->saveButton);

    EXPECT_TRUE (answerer.answered);
    EXPECT_EQ (answerer.seenTitle, "Choose output file location...");
    EXPECT_EQ (answerer.seenStartFolder, folder());
    const auto saved = folder().getChildFile ("Lead.qvk");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_EQ (shown(), "Lead");
    // The menu is rebuilt in name order: A is 1 and Lead is 2.
    EXPECT_EQ (editor->presetBox.getSelectedId(), 2);
    EXPECT_EQ (currentPresetName(), "Lead");
    EXPECT_FALSE (isMarkedModified());

    // The file holds the state as saved.
    setRaw (processor, "driveKnob", 0.05f);
    click (editor->previousPresetButton);
    click (editor->nextPresetButton);
    EXPECT_FLOAT_EQ (drive(), 0.33f);
}

TEST_F (PresetButtonTest, CancelledSaveWritesNothingAndChangesNeitherProperty)
{
    QM_REQUIRE_DISPLAY();
    writePreset ("A.qvk", 0.1f);
    processor.apvts->state.setProperty ("Current_Selected_Preset", "Unlisted", nullptr);
    openEditor();
    // Counted through all sub-folders, so a file written anywhere below the preset folder would
    // show up.
    const auto filesBefore = folder().findChildFiles (juce::File::findFiles, true).size();

    qmtest::FileDialogAnswerer answerer ({});
    click (editor->saveButton);

    EXPECT_TRUE (answerer.answered);
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, true).size(), filesBefore);
    EXPECT_EQ (currentPresetName(), "Unlisted");
    // The missing star also shows that the preset was not marked as modified.
    EXPECT_EQ (shown(), "Unlisted");
}
} // namespace
