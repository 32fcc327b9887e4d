// A real preset collection as users keep one: same-named presets in sub-folders, links in and out of
// the preset folder, a read-only folder, a file far too large to be a preset, entries that vanish,
// and 10,000 presets. Every case runs through the preset manager, the preset box and the editor's
// preset buttons.
#include "../editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>
#include <vector>

namespace
{
using qmtest::raw;
using qmtest::setRaw;

// Root passes every permission check, so a read-only folder would not be read-only for the tests.
// While this lives, the calling thread (the message thread, which does all preset file work) loses
// the capabilities that override file permissions, and the kernel checks the mode bits as for any
// other user. Capabilities are per thread, so nothing else in the process is affected.
class WithoutPermissionOverride
{
public:
    WithoutPermissionOverride()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        // If the capabilities cannot be read, changed stays false and the destructor leaves the
        // thread alone.
        if (::syscall (SYS_capget, &header, saved) != 0)
            return;

        // Version 3 of the interface splits the capability bits over two 32-bit words, hence two
        // structs.
        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        // The quotient picks the word and the remainder the bit: CAP_DAC_OVERRIDE is 1, so it
        // clears bit 1 of word 0. Only the effective set is reduced; the permitted set keeps the
        // bits, which is what lets the destructor raise them again.
        for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        changed = ::syscall (SYS_capset, &header, reduced) == 0;
    }

    ~WithoutPermissionOverride()
    {
        if (changed)
            ::syscall (SYS_capset, &header, saved);
    }

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool changed = false;
};

// A disk that fills up after a few bytes: the process may write at most this much into any file.
class WithFileSizeLimit
{
public:
    // Unlike the capabilities above, both the limit and the signal handler belong to the whole
    // process, so keep the object's life down to the single write under test.
    explicit WithFileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &saved);
        // Exceeding the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored, the write fails with an error instead, as on a full disk. It is ignored before
        // the limit drops so that no write can meet the default handler.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Only the soft limit is lowered; the hard limit stays, so an unprivileged process can put
        // the old value back.
        limit.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~WithFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &saved);
        // Restored after the limit, the reverse of the constructor's order.
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler) (int) = nullptr;
};

// A file that does not exist gives an empty vector, so the cases can use the same before-and-after
// comparison for new names.
std::vector<uint8_t> bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    auto* data = static_cast<const uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

// The table's cases below reach every helper, so they are public.
class PresetCollection : public qmtest::EditorTest
{
public:
    using EditorTest::closeEditor;
    using EditorTest::editor;
    using EditorTest::openEditor;
    using EditorTest::processor;

    // Every file gets its own drive value, so reading the knob after a load tells which file was
    // loaded, even between presets of the same name.
    static constexpr float topAmpDrive = 0.1f, subAmpDrive = 0.4f, leadDrive = 0.2f, lockedDrive = 0.25f,
                           hugeDrive = 0.3f, goneDrive = 0.35f;

    void SetUp() override
    {
        // Clears whatever an interrupted earlier run may have left behind.
        removeTrees();
        folder().createDirectory();

        writePreset ("Amp.qvk", topAmpDrive);
        writePreset ("sub/Amp.qvk", subAmpDrive);
        writePreset ("sub/Lead.qvk", leadDrive);
        writePreset ("locked/Locked.qvk", lockedDrive);
        writePreset ("Gone.qvk", goneDrive);

        // A real preset at the start, the rest of the file empty: on a disk it costs nothing.
        const auto huge = writePreset ("Huge.qvk", hugeDrive);
        // Truncating to a larger size extends the file with zeros, so a valid preset still sits at
        // the front.
        ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), hugeFileSize), 0);

        // The target is never created, so this entry is a link that leads nowhere.
        link ("Dangling.qvk", folder().getChildFile ("nowhere.qvk"));
        link ("again", folder().getChildFile ("sub")); // inside: followed
        link ("loop", folder());                       // a cycle: cut

        // Outside the preset folder: a folder of presets, and the home that holds everything.
        ASSERT_TRUE (outside().createDirectory());
        // One blank byte is enough: the file only has to show up in the list if the link to its
        // folder is followed.
        ASSERT_TRUE (outside().getChildFile ("Outside.qvk").replaceWithData (" ", 1));
        link ("out", outside());
        link ("up", qmtest::testHome());

        ::chmod (folder().getChildFile ("locked/Locked.qvk").getFullPathName().toRawUTF8(), 0666);
        ::chmod (lockedFolder().getFullPathName().toRawUTF8(), 0555);

        // No preset is current: the set-up's last save is not the user's choice.
        setRaw (processor, "driveKnob", 0.05f);
        // The drive is now 0.05, which none of the saved files hold, so a case that still reads
        // 0.05 knows that no preset was loaded.
        flushParameterValues();
        processor.apvts->state.setProperty ("Current_Selected_Preset", "", nullptr);
    }

    void TearDown() override
    {
        closeEditor();
        removeTrees();
    }

    // Runs both before and after each test. The locked folder must be made writable first, because
    // deleting a file needs write permission on its folder; if the folder is missing, chmod fails
    // and the result is ignored.
    void removeTrees()
    {
        ::chmod (lockedFolder().getFullPathName().toRawUTF8(), 0755);
        // The false keeps symbolic links from being followed. The link "up" points at the test
        // home and "loop" at this very folder, so following them would delete far more than the
        // tree.
        folder().deleteRecursively (false);
        outside().deleteRecursively();
    }

    juce::File folder() const { return processor.presetManager->presetDirectory; }
    juce::File lockedFolder() const { return folder().getChildFile ("locked"); }
    static juce::File outside() { return qmtest::testHome().getChildFile ("outside-presets"); }

    // Saves through the manager itself, without a preset box, so the file has the real format. The
    // knob is left at the given drive, and the sub-folder is created here before the save.
    juce::File writePreset (const juce::String& relativePath, float drive)
    {
        setRaw (processor, "driveKnob", drive);
        flushParameterValues();
        auto file = folder().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        processor.presetManager->savePresetInternal (nullptr, file);
        return file;
    }

    void link (const juce::String& name, const juce::File& target)
    {
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(),
                              folder().getChildFile (name).getFullPathName().toRawUTF8()),
                   0);
    }

    void flushParameterValues()
    {
        // The parameter tree copies values into its state on a timer; a blob taken earlier misses them.
        ASSERT_TRUE (qmtest::runMessageLoopUntil (
            [&]
            {
                // The state holds the value as a double; narrowing it to float first makes the
                // exact comparison with the parameter meaningful.
                return (float)(double)processor.apvts->state.getChildWithProperty ("id", "driveKnob")["value"] ==
                       raw (processor, "driveKnob");
            }));
    }

    // Valid only while the editor is open, as are the helpers that go through it.
    PresetBox& box() { return editor->presetBox; }
    ProcessorPresetManager& manager() { return *processor.presetManager; }
    float drive() { return raw (processor, "driveKnob"); }
    juce::String currentPresetName() { return processor.apvts->state["Current_Selected_Preset"]; }
    bool isMarkedModified() { return processor.apvts->state["Preset_Has_Been_Modified"]; }

    // The box's item index is used directly as an index into presetFiles, so both must list the
    // presets in the same order. With nothing selected the index is -1 and an empty File comes
    // back.
    juce::File selectedFile()
    {
        const auto index = box().getSelectedItemIndex();
        return juce::isPositiveAndBelow (index, manager().presetFiles.size()) ? manager().presetFiles[index]
                                                                              : juce::File();
    }

    void choose (const juce::String& relativePath)
    {
        const auto index = manager().presetFiles.indexOf (folder().getChildFile (relativePath));
        ASSERT_GE (index, 0) << relativePath << " is not listed";
        // The synchronous notification runs the box's listeners before this returns, so callers
        // can check the drive straight away.
        box().setSelectedItemIndex (index, juce::sendNotificationSync);
    }

    // What the Save button does once its dialog has returned the file.
    void saveAs (const juce::File& file)
    {
        manager().savePresetInternal (&box(), file);
        box().refreshMenu();
        // Gives messages posted by the save and the refresh time to be handled before the caller
        // checks anything.
        qmtest::runMessageLoopFor (80);
    }

    void click (juce::Button& button)
    {
        // triggerClick only posts a message; the click is handled while the loop below runs.
        button.triggerClick();
        qmtest::runMessageLoopFor (80);
    }

    // Loads sub/Lead and turns a knob: the state is marked modified and the box shows "Lead*".
    void editLead()
    {
        openEditor();
        choose ("sub/Lead.qvk");
        setRaw (processor, "driveKnob", 0.45f);
        // The modified mark arrives through the message loop, so it is awaited before the menu
        // refresh that puts the asterisk in the text.
        ASSERT_TRUE (qmtest::runMessageLoopUntil ([&] { return isMarkedModified(); }));
        box().refreshMenu();
        qmtest::runMessageLoopFor (80);
        ASSERT_EQ (box().getText(), "Lead*");
    }

    // Expects the state editLead leaves behind: Lead is current, marked modified, with the drive
    // at 0.45. For a target that did not exist, pass an empty vector.
    void expectSaveChangedNothing (const juce::File& target, const std::vector<uint8_t>& targetBytesBefore)
    {
        EXPECT_EQ (bytesOf (target), targetBytesBefore);
        EXPECT_EQ (currentPresetName(), "Lead");
        EXPECT_TRUE (isMarkedModified());
        EXPECT_EQ (box().getText(), "Lead*");
        EXPECT_FLOAT_EQ (drive(), 0.45f);
        EXPECT_TRUE (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp").isEmpty())
            << "no temporary file is left behind";
    }

    void saveIntoLockedFolder (const juce::String& name)
    {
        editLead();
        // Locked.qvk itself has mode 0666 while its folder has 0555, so writing into the file
        // would be permitted but creating or replacing an entry beside it would not.
        const auto target = lockedFolder().getChildFile (name);
        const auto before = bytesOf (target);

        {
            // The inner scope gives the capabilities back before the results are read.
            WithoutPermissionOverride asAnyUser;
            ASSERT_FALSE (lockedFolder().getChildFile ("probe").create().wasOk())
                << "the folder must be read-only for this thread";
            saveAs (target);
        }
        expectSaveChangedNothing (target, before);
    }

    static constexpr off_t hugeFileSize = 64 * 1024 * 1024;
};

// One row of the table below. The class named in the function's signature is declared right there,
// since its own definition needs this struct first.
struct CollectionCase
{
    const char* name;
    std::function<void (class PresetCollectionCase&)> run;
};

// GoogleTest finds this by overload and prints the case's name in place of the struct's raw bytes.
void PrintTo (const CollectionCase& c, std::ostream* os)
{
    *os << c.name;
}

// The parameter is added in a derived class so that plain TEST_F cases can use PresetCollection
// without one.
class PresetCollectionCase : public PresetCollection, public ::testing::WithParamInterface<CollectionCase>
{
};

// Loads the top-level Amp, turns the drive and saves over that same file.
void saveOverTopAmp (PresetCollectionCase& t)
{
    t.openEditor();
    t.choose ("Amp.qvk");
    // A drive of 0.1 confirms that the top-level file was loaded; its namesake in sub would give
    // 0.4.
    ASSERT_FLOAT_EQ (t.drive(), 0.1f);
    setRaw (t.processor, "driveKnob", 0.15f);
    // Without this the saved state could still hold the old drive, and 0.15 would never reach the
    // file.
    t.flushParameterValues();
    t.saveAs (t.folder().getChildFile ("Amp.qvk"));
}

const CollectionCase collectionCases[] = {
    { "SavingOverAPresetKeepsThatFileSelectedAndLoaded",
      [] (PresetCollectionCase& t)
      {
          const auto subAmp = bytesOf (t.folder().getChildFile ("sub/Amp.qvk"));
          saveOverTopAmp (t);

          // Files are compared as well as the text, because sub/Amp shows the same name.
          EXPECT_EQ (t.selectedFile(), t.folder().getChildFile ("Amp.qvk"));
          EXPECT_EQ (t.box().getText(), "Amp");
          EXPECT_FLOAT_EQ (t.drive(), 0.15f) << "the refresh reloads the file just saved, not its namesake";
          EXPECT_EQ (bytesOf (t.folder().getChildFile ("sub/Amp.qvk")), subAmp);
      } },

    { "DeleteRemovesTheFileThatIsSelected",
      [] (PresetCollectionCase& t)
      {
          // Saving refreshes the list first, so this also shows that Delete acts on the file still
          // selected after a refresh.
          saveOverTopAmp (t);
          t.click (t.editor->deleteButton);

          EXPECT_FALSE (t.folder().getChildFile ("Amp.qvk").exists());
          EXPECT_TRUE (t.folder().getChildFile ("sub/Amp.qvk").existsAsFile());
      } },

    { "ReopeningTheEditorSelectsTheFileLastLoaded",
      [] (PresetCollectionCase& t)
      {
          t.openEditor();
          t.choose ("Amp.qvk");
          t.closeEditor();
          // The new editor has a new box, so the selection must come from what outlives the
          // editor, and the name "Amp" alone would fit three entries.
          t.openEditor();

          EXPECT_EQ (t.selectedFile(), t.folder().getChildFile ("Amp.qvk"));
          EXPECT_EQ (t.box().getText(), "Amp");
      } },

    { "SavingANewFileIntoAReadOnlyFolderChangesNothing",
      [] (PresetCollectionCase& t)
      {
          t.saveIntoLockedFolder ("New.qvk");
          EXPECT_FALSE (t.folder().getChildFile ("locked/New.qvk").exists());
      } },

    { "OverwritingAWritableFileInAReadOnlyFolderChangesNothing",
      [] (PresetCollectionCase& t) { t.saveIntoLockedFolder ("Locked.qvk"); } },

    { "SavingIntoAFolderThatWasDeletedChangesNothing",
      [] (PresetCollectionCase& t)
      {
          t.editLead();
          // Set-up never creates this folder, so to the save it looks like one that has been
          // deleted.
          const auto target = t.folder().getChildFile ("vanished/Lead.qvk");
          t.saveAs (target);
          EXPECT_FALSE (target.getParentDirectory().exists());
          t.expectSaveChangedNothing (target, {});
      } },

    { "AWriteThatFailsHalfwayKeepsThePresetItWouldHaveReplaced",
      [] (PresetCollectionCase& t)
      {
          t.editLead();
          const auto target = t.folder().getChildFile ("sub/Lead.qvk");
          const auto before = bytesOf (target);
          // The file must be longer than the 100-byte limit, or the save might fit and nothing
          // would fail.
          ASSERT_GT (before.size(), 100u);
          {
              WithFileSizeLimit diskFullAfter (100);
              // Calls the manager directly instead of saveAs so that the limit covers the save
              // alone; the refresh and message loop follow once it is lifted.
              t.manager().savePresetInternal (&t.box(), target);
          }
          t.box().refreshMenu();
          qmtest::runMessageLoopFor (80);
          t.expectSaveChangedNothing (target, before);
      } },

    { "LinksLeavingThePresetFolderAreNotFollowed",
      [] (PresetCollectionCase& t)
      {
          t.openEditor();
          // A multiset keeps duplicates, so a file listed twice under one path would fail the
          // comparison.
          std::multiset<juce::String> listed;
          for (const auto& file : t.manager().presetFiles)
              listed.insert (file.getRelativePathFrom (t.folder()));

          // The two presets in sub appear again under the link "again", giving nine entries;
          // "loop", "out" and "up" add none.
          const std::multiset<juce::String> expected{ "Amp.qvk",       "Dangling.qvk",   "Gone.qvk",
                                                      "Huge.qvk",      "sub/Amp.qvk",    "sub/Lead.qvk",
                                                      "again/Amp.qvk", "again/Lead.qvk", "locked/Locked.qvk" };
          EXPECT_EQ (listed, expected);
          EXPECT_EQ (t.box().getNumItems(), (int)expected.size());

          std::set<juce::String> subMenus;
          // The false limits the iterator to the top level of the menu, where each followed folder
          // is a sub-menu.
          for (juce::PopupMenu::MenuItemIterator it (*t.box().getRootMenu(), false); it.next();)
              if (it.getItem().subMenu != nullptr)
                  subMenus.insert (it.getItem().text);
          EXPECT_EQ (subMenus, (std::set<juce::String>{ "again", "locked", "sub" }));
      } },

    { "AFileFarLargerThanAnyPresetIsUnreadable",
      [] (PresetCollectionCase& t)
      {
          t.openEditor();
          t.choose ("Huge.qvk");
          // The preset at the front of the file holds 0.3, so 0.05 shows that its beginning was
          // not loaded either.
          EXPECT_FLOAT_EQ (t.drive(), 0.05f);
          EXPECT_EQ (t.currentPresetName(), "");
      } },

    { "NextAndPreviousPassOverVanishedAndDanglingEntriesWithoutADialog",
      [] (PresetCollectionCase& t)
      {
          ASSERT_TRUE (qmtest::hasDisplay()) << "needs a display: run under xvfb-run";
          t.openEditor();
          t.choose ("Amp.qvk");
          // Deleted after the list was built, so the box still offers the entry.
          t.folder().getChildFile ("Gone.qvk").deleteFile();

          // Top level in menu order: Amp, Dangling, Gone, Huge.
          qmtest::FileDialogAnswerer cancelAnyDialog ({});
          // A single click has to pass two entries: the link without a target and the file just
          // deleted.
          t.click (t.editor->nextPresetButton);
          EXPECT_EQ (t.selectedFile(), t.folder().getChildFile ("Huge.qvk"));

          // Moves the drive away from Amp's 0.1, so finding 0.1 again below proves that stepping
          // back loaded the preset.
          setRaw (t.processor, "driveKnob", 0.05f);
          t.click (t.editor->previousPresetButton);
          EXPECT_EQ (t.selectedFile(), t.folder().getChildFile ("Amp.qvk"));
          EXPECT_FLOAT_EQ (t.drive(), 0.1f);
          EXPECT_FALSE (cancelAnyDialog.answered) << "no file dialog was opened";
      } },
};

TEST_P (PresetCollectionCase, Holds)
{
    GetParam().run (*this);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P (RealFolderTree, PresetCollectionCase, ::testing::ValuesIn (collectionCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// The Part's path for a missing file stays: choosing such an entry asks for the file.
TEST_F (PresetCollection, ChoosingADanglingEntryStillAsksForTheFile)
{
    ASSERT_TRUE (qmtest::hasDisplay()) << "needs a display: run under xvfb-run";
    openEditor();
    // Must exist before the choice is made, because the synchronous notification can open the
    // dialog inside that call.
    qmtest::FileDialogAnswerer answerer (folder().getChildFile ("Amp.qvk").getFullPathName());
    choose ("Dangling.qvk");

    EXPECT_TRUE (answerer.answered);
    EXPECT_EQ (answerer.seenTitle, "Choose preset...");
    // 0.1 is the drive of the file given as the answer, so the chosen replacement was really
    // loaded.
    EXPECT_FLOAT_EQ (drive(), 0.1f);
}

// 100 banks holding the same 100 names: every preset shares its name with 99 others.
class TenThousandPresets : public qmtest::EditorTest
{
protected:
    static constexpr int banks = 100, namesPerBank = 100;
    static constexpr float savedDrive = 0.4f;

    void SetUp() override
    {
        folder().deleteRecursively();

        // Producing a state needs a wait on the message loop, so only 100 are made, one for each
        // name, and each is written to all 100 banks.
        for (int n = 0; n < namesPerBank; ++n)
            blobs.push_back (blobNamed (juce::String::formatted ("Patch %02d", n)));

        for (int bank = 0; bank < banks; ++bank)
        {
            fileFor (bank, 0).getParentDirectory().createDirectory();
            for (int n = 0; n < namesPerBank; ++n)
                ASSERT_TRUE (
                    fileFor (bank, n).replaceWithData (blobs[(size_t)n].getData(), blobs[(size_t)n].getSize()));
        }
    }

    void TearDown() override
    {
        closeEditor();
        folder().deleteRecursively();
    }

    juce::File folder() const { return processor.presetManager->presetDirectory; }

    juce::File fileFor (int bank, int n) const
    {
        return folder().getChildFile (juce::String::formatted ("Bank %02d/Patch %02d.qvk", bank, n));
    }

    // The order matters: the drive must reach the state and the name must be set before the state
    // is serialised, or the blob would lack them.
    juce::MemoryBlock blobNamed (const juce::String& name)
    {
        setRaw (processor, "driveKnob", savedDrive);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function
        // returns a blob.
        EXPECT_TRUE (qmtest::runMessageLoopUntil (
            [&]
            {
                return (float)(double)processor.apvts->state.getChildWithProperty ("id", "driveKnob")["value"] ==
                       raw (processor, "driveKnob");
            }));
        processor.apvts->state.setProperty ("Current_Selected_Preset", name, nullptr);
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    // Indexed by patch number, the same in every bank.
    std::vector<juce::MemoryBlock> blobs;
};

TEST_F (TenThousandPresets, EveryPresetIsListedInOrderAndSavingOverOneKeepsThatOneSelected)
{
    openEditor();
    auto& box = editor->presetBox;
    auto& files = processor.presetManager->presetFiles;

    ASSERT_EQ (box.getNumItems(), banks * namesPerBank);
    ASSERT_EQ (files.size(), banks * namesPerBank);
    // Only neighbours in the same folder are compared, ignoring case, so the order of the banks
    // themselves is left open. The strict comparison also rules out the same file twice in a row.
    for (int i = 1; i < files.size(); ++i)
        if (files[i - 1].getParentDirectory() == files[i].getParentDirectory())
            ASSERT_LT (files[i - 1].getFullPathName().toUpperCase().compare (files[i].getFullPathName().toUpperCase()),
                       0);

    // Load Patch 42 of bank 57 through the box, change it, save over it.
    const auto target = fileFor (57, 42);
    box.setSelectedItemIndex (files.indexOf (target), juce::sendNotificationSync);
    // Every preset holds 0.4 at this point, so this shows that a preset was loaded but not which
    // one.
    ASSERT_FLOAT_EQ (raw (processor, "driveKnob"), savedDrive);
    setRaw (processor, "driveKnob", 0.25f);
    ASSERT_TRUE (qmtest::runMessageLoopUntil (
        [&]
        { return (float)(double)processor.apvts->state.getChildWithProperty ("id", "driveKnob")["value"] == 0.25f; }));

    processor.presetManager->savePresetInternal (&box, target);
    box.refreshMenu();
    qmtest::runMessageLoopFor (100);

    EXPECT_EQ (files[box.getSelectedItemIndex()], target);
    // Only the target was saved with 0.25, so the refresh did not load one of its 99 namesakes,
    // which still hold 0.4.
    EXPECT_FLOAT_EQ (raw (processor, "driveKnob"), 0.25f);

    // Next steps to the bank's following patch, past nothing that is missing.
    editor->nextPresetButton.triggerClick();
    qmtest::runMessageLoopFor (100);
    EXPECT_EQ (files[box.getSelectedItemIndex()], fileFor (57, 43));
}
} // namespace
