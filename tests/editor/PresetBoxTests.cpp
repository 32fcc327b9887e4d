// The preset box: the menu built from the preset folder tree, the modified marker, loading.
#include "EditorTestSupport.h"

#include <unistd.h>

namespace
{
using qmtest::raw;
using qmtest::setRaw;

// Checks the preset menu against a folder that the fixture empties and hands to the processor's
// preset manager before each test. Tests put placeholder or real preset files there, open or
// refresh the box, and then look at the menu, the manager's file list, the parameters and the
// preset properties in the parameter state. Parameter values reach that state with a delay, so
// tests that depend on it run the message loop or copy the state first. The box works on the
// manager inside the processor and is declared last, so it is destroyed first.
class PresetBoxTest : public ::testing::Test
{
protected:
    PresetBoxTest()
    {
        folder.deleteRecursively();
        folder.createDirectory();
        manager().presetDirectory = folder;
    }

    ProcessorPresetManager& manager() { return *processor.presetManager; }

    PresetBox& openBox()
    {
        // The new box is built before the assignment destroys the old one, so on a repeated call
        // both are alive for a moment.
        box = std::make_unique<PresetBox> (manager());
        return *box;
    }

    juce::File touch (const juce::String& relativePath)
    {
        auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("not a state");
        return file;
    }

    // Writes a real preset whose drive parameter holds the given value.
    juce::File writePreset (const juce::String& relativePath, float drive)
    {
        // The wait comes before the save because the preset is taken from the state tree, which
        // lags behind the live parameter. The box may still be null here, as some tests write
        // presets before opening it.
        setRaw (processor, "driveKnob", drive);
        flushParameterValues();
        auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        manager().savePresetInternal (box.get(), file);
        return file;
    }

    void flushParameterValues()
    {
        // The parameter tree copies values into its state on a timer; a blob taken earlier misses them.
        const auto expected = raw (processor, "driveKnob");
        // The comparison can be exact, since a float widened to double and back is unchanged.
        // ASSERT needs a function that returns void, so this wait cannot stand inside writePreset.
        ASSERT_TRUE (qmtest::runMessageLoopUntil (
            [&]
            {
                const auto node = processor.apvts->state.getChildWithProperty ("id", "driveKnob");
                return (float)(double)node.getProperty ("value") == expected;
            }));
    }

    std::vector<juce::String> itemTexts() const
    {
        // ComboBox counts the entries inside sub-menus too and leaves out the folder headings,
        // whose id is 0, so the texts form one flat list.
        std::vector<juce::String> texts;
        for (int i = 0; i < box->getNumItems(); ++i)
            texts.push_back (box->getItemText (i));
        return texts;
    }

    std::vector<juce::String> presetFileNames() const
    {
        std::vector<juce::String> names;
        for (const auto& f : processor.presetManager->presetFiles)
            names.push_back (f.getRelativePathFrom (folder));
        return names;
    }

    juce::String currentPresetName() { return processor.apvts->state.getProperty (manager().currentPresetId); }
    bool isMarkedModified() { return processor.apvts->state.getProperty (manager().presetModifiedId); }

    // Item i carries id i + 1, because ComboBox keeps 0 for no selection. The id less one is then
    // the index in presetFiles, which holds only while both lists have the same length and order.
    void expectMenuInvariant()
    {
        ASSERT_EQ (box->getNumItems(), manager().presetFiles.size());
        for (int i = 0; i < box->getNumItems(); ++i)
            EXPECT_EQ (box->getItemId (i), i + 1);
    }

    OstemarAudioProcessor processor;
    juce::File folder{ qmtest::testHome().getChildFile ("presets-under-test") };
    std::unique_ptr<PresetBox> box;
};

TEST_F (PresetBoxTest, MenuListsSubFoldersFirstThenThePresetsSortedAndKeepsFilesInItemOrder)
{
    touch ("b.qvk");
    touch ("A.qvk");
    touch ("_x.qvk");
    touch ("notes.txt");
    touch ("sub/c.qvk");

    openBox();

    juce::PopupMenu::MenuItemIterator top (*box->getRootMenu(), false);
    ASSERT_TRUE (top.next());
    EXPECT_EQ (top.getItem().text, "sub");
    ASSERT_NE (top.getItem().subMenu, nullptr);
    EXPECT_EQ (top.getItem().itemID, 0);
    juce::PopupMenu::MenuItemIterator inner (*top.getItem().subMenu, false);
    ASSERT_TRUE (inner.next());
    EXPECT_EQ (inner.getItem().text, "c");
    EXPECT_EQ (inner.getItem().itemID, 1);

    // Upper-casing decides the place of _x: in ASCII the underscore follows B but comes before b,
    // so unchanged names would sort as A, _x, b. The ids start at 2 because c in the sub-folder
    // took 1.
    const std::pair<const char*, int> rootItems[] = { { "A", 2 }, { "b", 3 }, { "_x", 4 } };
    for (const auto& [text, id] : rootItems)
    {
        ASSERT_TRUE (top.next());
        EXPECT_EQ (top.getItem().text, text);
        EXPECT_EQ (top.getItem().itemID, id);
    }
    EXPECT_FALSE (top.next());

    EXPECT_EQ (presetFileNames(), (std::vector<juce::String>{ "sub/c.qvk", "A.qvk", "b.qvk", "_x.qvk" }));
    expectMenuInvariant();
}

TEST_F (PresetBoxTest, SortKeyIsTheUpperCasedFullPathIncludingTheExtension)
{
    struct Row
    {
        std::vector<const char*> files;
        std::vector<const char*> expectedItems;
    };

    // The character after Lead decides the first row: space, hyphen, the dot of the extension, 1,
    // underscore, in ASCII order. Without the extension in the key, plain Lead would come first.
    // The third row shows that the extension is matched in any case.
    const Row rows[] = {
        { { "Lead.qvk", "Lead 2.qvk", "Lead-1.qvk", "Lead_1.qvk", "Lead1.qvk" },
          { "Lead 2", "Lead-1", "Lead", "Lead1", "Lead_1" } },
        { { "b.qvk", "a.qvk", "B2.qvk", "A1.qvk" }, { "a", "A1", "b", "B2" } },
        { { "X.QVK", "y.Qvk", "z.qvk" }, { "X", "y", "z" } },
        { { "zeta.qvk", "Alpha.qvk", "mid.qvk" }, { "Alpha", "mid", "zeta" } },
    };

    for (const auto& row : rows)
    {
        folder.deleteRecursively();
        folder.createDirectory();
        for (auto* name : row.files)
            touch (name);

        openBox();

        std::vector<juce::String> expected (row.expectedItems.begin(), row.expectedItems.end());
        EXPECT_EQ (itemTexts(), expected) << "first file " << row.files.front();
        expectMenuInvariant();
    }
}

// A folder whose name ends in .qvk becomes a preset entry, not a sub-menu, so only empty and
// .hidden count as sub-menus. Index 1 further down is Old, because the entry from the sub-folder
// comes first.
TEST_F (PresetBoxTest, OddEntriesFoldersNamedLikePresetsHiddenAndEmptySubFolders)
{
    folder.getChildFile ("Old.qvk").createDirectory();
    folder.getChildFile ("empty").createDirectory();
    touch (".hidden/h.qvk");

    openBox();

    int subMenus = 0, emptySubMenus = 0;
    for (juce::PopupMenu::MenuItemIterator it (*box->getRootMenu(), false); it.next();)
    {
        if (auto* sub = it.getItem().subMenu.get())
        {
            ++subMenus;
            if (sub->getNumItems() == 0)
            {
                // Added enabled; the framework greys out a sub-menu without entries.
                ++emptySubMenus;
                EXPECT_EQ (it.getItem().text, "empty");
                EXPECT_FALSE (it.getItem().isEnabled);
            }
            else
            {
                EXPECT_EQ (it.getItem().text, ".hidden");
                EXPECT_TRUE (it.getItem().isEnabled);
            }
        }
    }
    EXPECT_EQ (subMenus, 2);
    EXPECT_EQ (emptySubMenus, 1);
    EXPECT_EQ (itemTexts(), (std::vector<juce::String>{ "h", "Old" }));

    // Choosing the folder named like a preset loads nothing.
    setRaw (processor, "driveKnob", 0.3f);
    const auto driveBefore = raw (processor, "driveKnob");
    box->setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (box->getText(), "Old");
    EXPECT_EQ (raw (processor, "driveKnob"), driveBefore);
}

TEST_F (PresetBoxTest, SymbolicLinkCycleIsCutAndTheMenuStaysFinite)
{
    touch ("top.qvk");
    touch ("sub/inner.qvk");
    ASSERT_EQ (::symlink (folder.getFullPathName().toRawUTF8(),
                          folder.getChildFile ("sub/back-to-top").getFullPathName().toRawUTF8()),
               0);
    ASSERT_EQ (::symlink (folder.getChildFile ("sub").getFullPathName().toRawUTF8(),
                          folder.getChildFile ("sub/itself").getFullPathName().toRawUTF8()),
               0);
    // A link to a folder outside the current branch is no cycle and is followed.
    touch ("elsewhere/far.qvk");
    ASSERT_EQ (::symlink (folder.getChildFile ("elsewhere").getFullPathName().toRawUTF8(),
                          folder.getChildFile ("sub/to-elsewhere").getFullPathName().toRawUTF8()),
               0);

    openBox();

    // far appears twice, once from its own folder and once through the link, while inner and top
    // appear once, so both cycles were cut. Sorting makes the check independent of the order in
    // which folders are listed.
    auto names = itemTexts();
    std::sort (names.begin(), names.end());
    EXPECT_EQ (names, (std::vector<juce::String>{ "far", "far", "inner", "top" }));
    expectMenuInvariant();
}

TEST_F (PresetBoxTest, ChoosingAnItemLoadsItsPresetAndTheLoadDoesNotMarkTheStateModified)
{
    openBox();
    writePreset ("Crunch.qvk", 0.3f);
    writePreset ("Clean.qvk", 0.1f);
    box->refreshMenu();
    qmtest::runMessageLoopFor (50);
    ASSERT_EQ (currentPresetName(), "Clean");

    // Neither preset holds 0.45, so 0.3 afterwards has to come from the file. The synchronous
    // notification gets the preset loaded before setText returns.
    setRaw (processor, "driveKnob", 0.45f);
    box->setText ("Crunch", juce::sendNotificationSync);

    EXPECT_FLOAT_EQ (raw (processor, "driveKnob"), 0.3f);
    EXPECT_EQ (currentPresetName(), "Crunch");
    EXPECT_FALSE (isMarkedModified());
    EXPECT_EQ (box->getText(), "Crunch");
    EXPECT_FALSE (box->isLoadingPreset);

    // The two Values follow the restored state.
    box->currentPresetValue = "Renamed";
    EXPECT_EQ (currentPresetName(), "Renamed");
}

TEST_F (PresetBoxTest, AParameterChangeMarksTheStateAndTheStarShowsAfterTheNextRefresh)
{
    writePreset ("Lead.qvk", 0.2f);
    openBox();
    box->refreshMenu();
    qmtest::runMessageLoopFor (50);
    ASSERT_EQ (box->getText(), "Lead");
    ASSERT_FALSE (isMarkedModified());

    setRaw (processor, "drymixKnob", -20.0f);
    // The mark is set only once the tree's timer has copied the new value, hence the wait. The
    // text stays as it was until refreshMenu.
    EXPECT_TRUE (qmtest::runMessageLoopUntil ([&] { return isMarkedModified(); }));
    EXPECT_EQ (box->getText(), "Lead");

    box->refreshMenu();
    EXPECT_EQ (box->getText(), "Lead*");
    // Lead* matches no entry, so nothing is selected. Further down, a current name without a file
    // leaves only the star.
    EXPECT_EQ (box->getSelectedId(), 0);

    box->currentPresetValue = "Nowhere";
    box->refreshMenu();
    EXPECT_EQ (box->getText(), "*");
}

TEST_F (PresetBoxTest, ChangesAreMarkedOnlyWhileTheBoxExists)
{
    openBox();
    box.reset();

    setRaw (processor, "drymixKnob", -30.0f);
    processor.apvts->copyState(); // copies the change into the tree, as the tree's timer would
    EXPECT_FALSE (isMarkedModified());
}

TEST_F (PresetBoxTest, AHostRestoreRebindsTheValuesToTheNewStateWithoutChangingTheText)
{
    writePreset ("Lead.qvk", 0.2f);
    openBox();
    box->refreshMenu();
    qmtest::runMessageLoopFor (50);

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    processor.setStateInformation (blob.getData(), (int)blob.getSize());

    EXPECT_EQ (box->getText(), "Lead");
    // Writing through the Values and reading from the state proves that they follow the restored
    // tree; the unchanged text alone would not.
    box->presetModifiedValue = true;
    EXPECT_TRUE (isMarkedModified());
    box->currentPresetValue = "After restore";
    EXPECT_EQ (currentPresetName(), "After restore");
}

TEST_F (PresetBoxTest, ARefreshThatReselectsTheCurrentPresetLoadsItAgainFromItsFile)
{
    writePreset ("Lead.qvk", 0.2f);
    openBox();
    box->refreshMenu();
    qmtest::runMessageLoopFor (50);
    ASSERT_EQ (box->getText(), "Lead");

    // The file changes behind the box's back; the refresh's queued change reads it again.
    writePreset ("Lead.qvk", 0.35f);
    // writePreset leaves the parameter itself at 0.35, so it is moved away first. Only a new read
    // of the file can bring 0.35 back.
    setRaw (processor, "driveKnob", 0.05f);
    box->refreshMenu();
    EXPECT_TRUE (qmtest::runMessageLoopUntil ([&] { return raw (processor, "driveKnob") == 0.35f; }));
}

// Choosing a preset whose file has vanished opens the "Choose preset..." dialog in the preset folder;
// what the user does there decides what loads.
struct VanishedFileCase
{
    const char* name;
    bool chooseReplacement; // else Cancel
    float expectedDrive;
};

// GoogleTest finds this function by its name and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo (const VanishedFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class VanishedPresetDialog : public PresetBoxTest, public ::testing::WithParamInterface<VanishedFileCase>
{
};

TEST_P (VanishedPresetDialog, OpensTheChoosePresetDialogAndLoadsOnlyWhatIsChosen)
{
    QM_REQUIRE_DISPLAY();
    const auto& c = GetParam();

    const auto vanishing = writePreset ("Vanishing.qvk", 0.1f);
    const auto replacement = writePreset ("Replacement.qvk", 0.4f);
    openBox();
    box->refreshMenu();
    qmtest::runMessageLoopFor (50);
    vanishing.deleteFile();

    setRaw (processor, "driveKnob", 0.05f);
    // The answerer has to exist before setText, which does not return until the dialog has closed.
    // An empty path stands for Cancel, after which the drive has to stay at 0.05. The menu was not
    // refreshed after the deletion, so Vanishing can still be chosen.
    qmtest::FileDialogAnswerer answerer (c.chooseReplacement ? replacement.getFullPathName() : juce::String());
    box->setText ("Vanishing", juce::sendNotificationSync);

    EXPECT_TRUE (answerer.answered);
    EXPECT_EQ (answerer.seenTitle, "Choose preset...");
    EXPECT_EQ (answerer.seenStartFolder, folder);
    EXPECT_FLOAT_EQ (raw (processor, "driveKnob"), c.expectedDrive);
    if (c.chooseReplacement)
        EXPECT_EQ (currentPresetName(), "Replacement");
}

INSTANTIATE_TEST_SUITE_P (Answers, VanishedPresetDialog,
                          ::testing::Values (VanishedFileCase{ "ChoosingAFileLoadsIt", true, 0.4f },
                                             VanishedFileCase{ "CancellingLoadsNothing", false, 0.05f }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (PresetBoxTest, EmptyFolderGivesAnEmptyMenuAndTheNoChoicesText)
{
    openBox();
    EXPECT_EQ (box->getNumItems(), 0);
    EXPECT_EQ (box->getTextWhenNoChoicesAvailable(), "No Presets In Directory");
    EXPECT_EQ (box->getTextWhenNothingSelected(), "No Preset Selected");
    EXPECT_TRUE (manager().presetFiles.isEmpty());
}
} // namespace
