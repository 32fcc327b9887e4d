// The preset manager: the preset folder, the Default preset, saving to a file and through the dialog.
#include "../editor/EditorTestSupport.h"
#include "../processor/ProcessorTestSupport.h"
#include "../processor/StateBlobWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Only builds the path and creates nothing on disk, so a test can ask whether the folder exists
// before a processor is constructed. The folder is the state these tests share: the fixture wipes
// it, constructing a processor fills it, and the tests then compare the files in it with the
// processor's own state.
juce::File presetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Halvorsand/Presets/QuillMere");
}

// The result of the load is not checked, so a missing file comes back as an empty vector and shows
// up as a mismatch in the comparison that follows.
std::vector<uint8_t> bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    auto* data = static_cast<const uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

// Goes through getStateInformation, the call a host uses to save a session, so comparing with
// bytesOf checks that a preset file and a host state are the same bytes.
std::vector<uint8_t> stateOf (OstemarAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto* data = static_cast<const uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

// Both hooks climb two levels from the preset folder and delete that whole tree, so the manager
// has to create the missing levels itself. Wiping in SetUp as well as in TearDown covers a run
// that ended before its TearDown.
class PresetManager : public ::testing::Test
{
protected:
    void SetUp() override { presetFolder().getParentDirectory().getParentDirectory().deleteRecursively(); }
    void TearDown() override { presetFolder().getParentDirectory().getParentDirectory().deleteRecursively(); }

    static juce::var property (OstemarAudioProcessor& p, const char* name) { return p.apvts->state.getProperty (name); }
};

TEST_F (PresetManager, FirstRunCreatesTheFolderAndTheDefaultPresetWithTheDefaultBlob)
{
    // Has to come before the processor is constructed, because construction is what creates the
    // folder.
    ASSERT_FALSE (presetFolder().exists());
    OstemarAudioProcessor processor;

    EXPECT_EQ (processor.presetManager->presetDirectory, presetFolder());
    EXPECT_EQ (processor.presetManager->presetExtension, ".qvk");
    // The list stays empty after construction even though Default.qvk is already on disk, so it
    // can't be used to tell whether the folder holds presets.
    EXPECT_TRUE (processor.presetManager->presetFiles.isEmpty());
    EXPECT_EQ (bytesOf (presetFolder().getChildFile ("Default.qvk")), qmtest::defaultBlob());
}

TEST_F (PresetManager, AnExistingDefaultIsNeverRewrittenButTheStateStillSaysDefault)
{
    presetFolder().createDirectory();
    const auto defaultFile = presetFolder().getChildFile ("Default.qvk");
    // Plain text is not a state blob, so a rewrite would change it visibly. The last check, that
    // the state equals the default blob, also shows that the state is not taken from this file.
    defaultFile.replaceWithText ("the user's own default");

    OstemarAudioProcessor processor;
    EXPECT_EQ (defaultFile.loadFileAsString(), "the user's own default");
    EXPECT_EQ (property (processor, "Current_Selected_Preset").toString(), "Default");
    EXPECT_EQ (property (processor, "Preset_Has_Been_Modified"), juce::var (false));
    EXPECT_EQ (stateOf (processor), qmtest::defaultBlob());
}

TEST_F (PresetManager, AFolderNamedLikeTheDefaultPresetIsLeftAlone)
{
    // createDirectory makes the missing parents too, so the preset folder already exists when the
    // processor starts and the name Default.qvk is taken by a folder.
    presetFolder().getChildFile ("Default.qvk").createDirectory();
    OstemarAudioProcessor processor;
    EXPECT_TRUE (presetFolder().getChildFile ("Default.qvk").isDirectory());
    EXPECT_EQ (property (processor, "Current_Selected_Preset").toString(), "Default");
}

TEST_F (PresetManager, SavingUnderANameWritesExactlyTheStateThatNamesIt)
{
    OstemarAudioProcessor processor;
    qmtest::setRaw (processor, "driveKnob", 0.25f);
    // Raised first so that finding it false after the save proves that the save lowered it. On a
    // fresh processor it is false anyway.
    processor.apvts->state.setProperty ("Preset_Has_Been_Modified", true, nullptr);

    const auto lead = presetFolder().getChildFile ("Lead.qvk");
    processor.presetManager->savePresetInternal (nullptr, lead);

    EXPECT_EQ (property (processor, "Current_Selected_Preset").toString(), "Lead");
    EXPECT_EQ (property (processor, "Preset_Has_Been_Modified"), juce::var (false));
    // Holds only if the new name and the lowered flag are already in the state that gets written.
    // Writing first and renaming afterwards would leave the old name in the file.
    EXPECT_EQ (bytesOf (lead), stateOf (processor));

    // A second processor starts from its own defaults, so the knob and the name it reports can
    // only come from the bytes. 0.25 is exact in binary, which is why plain equality works here.
    OstemarAudioProcessor other;
    const auto bytes = bytesOf (lead);
    other.setStateInformation (bytes.data(), (int)bytes.size());
    EXPECT_EQ (qmtest::raw (other, "driveKnob"), 0.25f);
    EXPECT_EQ (property (other, "Current_Selected_Preset").toString(), "Lead");
}

TEST_F (PresetManager, APresetSavedRightAfterAKnobMoveHoldsTheMoveAndIsNotMarkedModified)
{
    OstemarAudioProcessor processor;
    PresetBox box (*processor.presetManager); // marks the preset modified on any other change of the tree
    qmtest::setRaw (processor, "driveKnob", 0.25f);

    const auto file = presetFolder().getChildFile ("Quick.qvk");
    // The box is passed as the excluded listener, so the save's own property changes don't reach
    // it and get taken for an edit. A knob value that entered the tree only after the flag was
    // lowered would still reach the box and raise the flag again.
    processor.presetManager->savePresetInternal (&box, file);

    const auto bytes = bytesOf (file);
    // Parses the file itself instead of asking the processor, whose tree could receive the knob
    // value after the file was written.
    const auto saved = juce::ValueTree::readFromData (bytes.data(), bytes.size());
    EXPECT_EQ ((double)saved.getChildWithProperty ("id", "driveKnob")["value"], 0.25);
    EXPECT_EQ (saved["Preset_Has_Been_Modified"], juce::var (false));
    EXPECT_EQ (property (processor, "Preset_Has_Been_Modified"), juce::var (false));
}

TEST_F (PresetManager, OverwritingLeavesOnlyTheNewBytes)
{
    OstemarAudioProcessor processor;
    const auto file = presetFolder().getChildFile ("Big.qvk");
    // If the state is shorter than these 10000 bytes, a save that wrote over the start without
    // cutting the file would leave a tail of x behind it.
    file.replaceWithData (std::vector<char> (10000, 'x').data(), 10000);

    processor.presetManager->savePresetInternal (nullptr, file);
    EXPECT_EQ (bytesOf (file), stateOf (processor));
}

TEST_F (PresetManager, TheExcludedListenerIsNotToldOfTheTwoProperties)
{
    struct Recorder : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
        {
            changed.add (id.toString());
        }
        juce::StringArray changed;
    };

    OstemarAudioProcessor processor;
    Recorder excluded, other;
    processor.apvts->state.addListener (&excluded);
    processor.apvts->state.addListener (&other);
    processor.presetManager->savePresetInternal (&excluded, presetFolder().getChildFile ("Quiet.qvk"));
    // The tree keeps plain pointers to its listeners, and both recorders are destroyed before the
    // processor because they are declared after it, so they must be taken off first.
    processor.apvts->state.removeListener (&excluded);
    processor.apvts->state.removeListener (&other);

    EXPECT_TRUE (excluded.changed.isEmpty());
    // Only the name is reported: it goes from Default to Quiet, while the modified flag is already
    // false and a ValueTree does not notify when a property is set to the value it has.
    EXPECT_EQ (other.changed, juce::StringArray ("Current_Selected_Preset"));
}

TEST_F (PresetManager, AFileThatCannotBeWrittenLeavesNoFileAndTheStateAsItWas)
{
    OstemarAudioProcessor processor;
    processor.apvts->state.setProperty ("Current_Selected_Preset", "Lead", nullptr);
    processor.apvts->state.setProperty ("Preset_Has_Been_Modified", true, nullptr);
    // Two obstacles that don't depend on permissions, which root would bypass: a parent that is a
    // plain file, and a target name held by a folder that is not empty.
    presetFolder().getChildFile ("NotAFolder").replaceWithText ("plain file");
    presetFolder().getChildFile ("Taken.qvk/inside").createDirectory();

    for (const auto* target : { "NotAFolder/Locked.qvk", "Taken.qvk" })
    {
        const auto file = presetFolder().getChildFile (target);
        processor.presetManager->savePresetInternal (nullptr, file);

        // existsAsFile is false for a folder, so this also holds for Taken.qvk, which stays a
        // folder.
        EXPECT_FALSE (file.existsAsFile()) << target;
        EXPECT_EQ (property (processor, "Current_Selected_Preset").toString(), "Lead") << target;
        EXPECT_EQ (property (processor, "Preset_Has_Been_Modified"), juce::var (true)) << target;
    }
    // A temporary file abandoned beside the target would show here. The search covers only the top
    // level of the preset folder.
    EXPECT_EQ (presetFolder().findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);
}

TEST_F (PresetManager, ReadsOnlyRegularFilesNoLargerThanTheLimit)
{
    OstemarAudioProcessor processor;
    const auto limit = ProcessorPresetManager::maxPresetFileSize;
    // Sets the size with truncate, which extends the file without writing its content, so even a
    // file at the limit is quick to make.
    const auto sized = [] (const char* name, juce::int64 size)
    {
        const auto file = presetFolder().getChildFile (name);
        file.create();
        EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t)size), 0);
        return file;
    };
    const auto fifo = presetFolder().getChildFile ("Pipe.qvk");
    // Opening a pipe for reading normally blocks until a writer appears, so a reader that opened
    // the file before checking its type would hang here.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto endless = presetFolder().getChildFile ("Endless.qvk");
    // /dev/zero reports a size of 0 but never stops delivering bytes, so a size check alone would
    // let it through.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (endless, true));

    const std::pair<juce::File, bool> rows[] = {
        { presetFolder().getChildFile ("Default.qvk"), true },
        { sized ("AtTheLimit.qvk", limit), true },
        { sized ("OneByteMore.qvk", limit + 1), false },
        { sized ("Empty.qvk", 0), true },
        { presetFolder(), false },
        { presetFolder().getChildFile ("Missing.qvk"), false },
        { fifo, false },
        { endless, false },
    };

    for (const auto& [file, readable] : rows)
    {
        // Starts with content so that a refused read has to empty the block, and a successful one
        // has to replace the old bytes and not add to them. Empty.qvk is the case where success
        // also leaves 0 bytes.
        juce::MemoryBlock data ("leftover", 8);
        EXPECT_EQ (ProcessorPresetManager::readPresetFile (file, data), readable) << file.getFileName();
        EXPECT_EQ ((juce::int64)data.getSize(), readable ? file.getSize() : 0) << file.getFileName();
    }
}

TEST_F (PresetManager, ProposesTheFirstFreeNewPresetName)
{
    struct ProposalCase
    {
        std::vector<const char*> existing;
        const char* proposed;
    };
    // A name ending in a slash is created as a folder. Numbering starts at 2 and the lowest free
    // name wins: with the plain name and (2) taken the answer is (3), but with only (2) taken it
    // is the plain name.
    const ProposalCase cases[] = {
        { {}, "New Preset.qvk" },
        { { "New Preset.qvk" }, "New Preset(2).qvk" },
        { { "New Preset.qvk", "New Preset(2).qvk" }, "New Preset(3).qvk" },
        { { "New Preset(2).qvk" }, "New Preset.qvk" },
        { { "New Preset.qvk/" }, "New Preset(2).qvk" }, // a folder of that name counts as taken
    };

    OstemarAudioProcessor processor;
    for (const auto& c : cases)
    {
        // One processor serves all the cases, so the entries of the previous case are removed
        // first. The pattern spares Default.qvk.
        for (const auto& f :
             juce::RangedDirectoryIterator (presetFolder(), false, "New*", juce::File::findFilesAndDirectories))
            f.getFile().deleteRecursively();
        for (const juce::String name : c.existing)
            name.endsWith ("/") ? presetFolder().getChildFile (name.dropLastCharacters (1)).createDirectory()
                                : presetFolder().getChildFile (name).create();

        EXPECT_EQ (processor.presetManager->proposeNewPresetFile().getFileName(), c.proposed);
    }
}

class PresetSaveDialog : public PresetManager
{
protected:
    void SetUp() override
    {
        // The override replaces the base SetUp, so the wipe has to be called explicitly. The wipe
        // in TearDown is inherited.
        PresetManager::SetUp();
        QM_REQUIRE_DISPLAY();
    }
};

TEST_F (PresetSaveDialog, ChoosingANameSavesThere)
{
    OstemarAudioProcessor processor;
    // Must exist before the save, since an empty target file makes the save open the dialog. The
    // answer is checked right after the call, so the test relies on the dialog being finished by
    // then.
    qmtest::FileDialogAnswerer answerer ("Crunch.qvk");
    processor.presetManager->savePresetInternal (nullptr, {});

    ASSERT_TRUE (answerer.answered);
    EXPECT_EQ (answerer.seenTitle, "Choose output file location...");
    EXPECT_EQ (answerer.seenStartFolder, presetFolder());
    const auto file = presetFolder().getChildFile ("Crunch.qvk");
    EXPECT_EQ (bytesOf (file), stateOf (processor));
    EXPECT_EQ (property (processor, "Current_Selected_Preset").toString(), "Crunch");
}

TEST_F (PresetSaveDialog, CancellingChangesNothing)
{
    OstemarAudioProcessor processor;
    processor.apvts->state.setProperty ("Current_Selected_Preset", "Lead", nullptr);
    processor.apvts->state.setProperty ("Preset_Has_Been_Modified", true, nullptr);
    // Counted recursively after the processor has made its own files, so the same count afterwards
    // means that cancelling left no extra entry at any depth.
    const auto before = presetFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size();

    qmtest::FileDialogAnswerer answerer ({});
    processor.presetManager->savePresetInternal (nullptr, {});

    EXPECT_EQ (presetFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size(), before);
    EXPECT_EQ (property (processor, "Current_Selected_Preset").toString(), "Lead");
    EXPECT_EQ (property (processor, "Preset_Has_Been_Modified"), juce::var (true));
}
} // namespace
