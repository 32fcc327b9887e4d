// The type keys, the OverDrive and Link switches and the drive link: which models the editor loads,
// in which order, and what the parameters and flags say afterwards, on opening and on clicks.
#include "EditorTestSupport.h"

#include <functional>
#include <thread>

namespace
{
using qmtest::parameterValue;
using qmtest::setParameter;

enum class Lit
{
    none,
    t,
    p1,
    p2
};

class ModelSelectionTest : public qmtest::EditorTest
{
protected:
    void openWatchedEditor()
    {
        watcher = std::make_unique<qmtest::ModelLoadWatcher> (processor);
        ASSERT_TRUE (watcher->isWatching());
        openEditor();
    }

    std::vector<int> loads() { return watcher->takeLoads(); }

    void settle() { qmtest::runMessageLoopFor (60); }

    Lit litKey() const
    {
        const bool t = editor->typeTbutton.getToggleState(), p1 = editor->typeP1button.getToggleState(),
                   p2 = editor->typeP2button.getToggleState();
        if (t + p1 + p2 > 1)
            ADD_FAILURE() << "more than one key lit";
        return t ? Lit::t : p1 ? Lit::p1 : p2 ? Lit::p2 : Lit::none;
    }

    Lit selectedFlag() const
    {
        if (editor->typeTSelected + editor->typeP1Selected + editor->typeP2Selected != 1)
            ADD_FAILURE() << "not exactly one type flag";
        return editor->typeTSelected ? Lit::t : editor->typeP1Selected ? Lit::p1 : Lit::p2;
    }

    void click (juce::Button& button)
    {
        button.triggerClick();
        settle();
    }

    std::unique_ptr<qmtest::ModelLoadWatcher> watcher;
};

//==============================================================================
struct OpeningRow
{
    const char* name;
    bool overDrive, typeT, typeP1, typeP2, link;
    float restoredModel;
    std::vector<int> expectedLoads;
    Lit expectedFlag;
    bool expectedOverDriveEnabled;
    Lit expectedLit;
    float expectedModelKnob;
};

void PrintTo (const OpeningRow& row, std::ostream* os)
{
    *os << row.name;
}

class OpeningTable : public ModelSelectionTest, public ::testing::WithParamInterface<OpeningRow>
{
};

TEST_P (OpeningTable, LoadsFlagsLitKeyAndModelKnobFollowTheRestoredParameters)
{
    const auto& row = GetParam();
    setParameter (processor, "overDriveButton", row.overDrive);
    setParameter (processor, "typeTbutton", row.typeT);
    setParameter (processor, "typeP1button", row.typeP1);
    setParameter (processor, "typeP2button", row.typeP2);
    setParameter (processor, "linkOnOfFButton", row.link);
    setParameter (processor, "modelKnob", row.restoredModel);
    setParameter (processor, "outputKnob", 0.123f);

    openWatchedEditor();
    EXPECT_EQ (loads(), row.expectedLoads);
    settle();

    EXPECT_EQ (selectedFlag(), row.expectedFlag);
    EXPECT_EQ (editor->overDriveEnabled, row.expectedOverDriveEnabled);
    EXPECT_EQ (editor->overDriveButton.getToggleState(), ! row.expectedOverDriveEnabled);
    EXPECT_EQ (litKey(), row.expectedLit);
    EXPECT_EQ (parameterValue (processor, "modelKnob"), row.expectedModelKnob);
    EXPECT_EQ (editor->linkDisabled, ! row.link);
    EXPECT_EQ (editor->linkOnOfFButton.getToggleState(), row.link);
    EXPECT_FLOAT_EQ (parameterValue (processor, "outputKnob"), 0.123f) << "opening never moves the output";

    // Only the lit key's parameter stays true.
    EXPECT_EQ (parameterValue (processor, "typeTbutton") != 0.0f, row.expectedLit == Lit::t);
    EXPECT_EQ (parameterValue (processor, "typeP1button") != 0.0f, row.expectedLit == Lit::p1);
    EXPECT_EQ (parameterValue (processor, "typeP2button") != 0.0f, row.expectedLit == Lit::p2);
    EXPECT_TRUE (loads().empty()) << "nothing more loads once the editor has settled";
}

INSTANTIATE_TEST_SUITE_P (
    RestoredStates, OpeningTable,
    ::testing::Values (
        OpeningRow{ "Defaults", true, true, false, false, true, 0, { 0, 0 }, Lit::t, false, Lit::t, 0 },
        OpeningRow{ "TWithOverDrive", false, true, false, false, true, 0, { 0, 3, 3 }, Lit::t, true, Lit::t, 3 },
        OpeningRow{ "P1", true, false, true, false, true, 0, { 0, 1 }, Lit::p1, false, Lit::p1, 1 },
        OpeningRow{ "P2WithOverDrive", false, false, false, true, true, 4, { 0, 3, 5 }, Lit::p2, true, Lit::p2, 5 },
        OpeningRow{ "NoType", true, false, false, false, true, 4, { 0 }, Lit::t, false, Lit::none, 4 },
        OpeningRow{ "NoTypeWithOverDrive", false, false, false, false, true, 2, { 0, 3 }, Lit::t, true, Lit::none, 2 },
        OpeningRow{ "LinkOff", true, true, false, false, false, 0, { 0, 0 }, Lit::t, false, Lit::t, 0 },
        OpeningRow{
            "TAndP2BothOnLastWins", true, true, false, true, true, 0, { 0, 0, 0, 2 }, Lit::p2, false, Lit::p2, 2 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (ModelSelectionTest, OverDriveSwitchTwiceLoadsModelThreeThenZero)
{
    openWatchedEditor();
    settle();
    loads();

    click (editor->overDriveButton);
    EXPECT_EQ (loads(), (std::vector<int>{ 3 }));
    EXPECT_EQ (parameterValue (processor, "overDriveButton"), 0.0f);
    EXPECT_EQ (parameterValue (processor, "modelKnob"), 3.0f);
    EXPECT_TRUE (editor->overDriveEnabled);

    click (editor->overDriveButton);
    EXPECT_EQ (loads(), (std::vector<int>{ 0 }));
    EXPECT_EQ (parameterValue (processor, "overDriveButton"), 1.0f);
    EXPECT_EQ (parameterValue (processor, "modelKnob"), 0.0f);
    EXPECT_FALSE (editor->overDriveEnabled);
}

TEST_F (ModelSelectionTest, ClickingADarkKeyFirstReloadsTheLitKeysModelThenLoadsItsOwn)
{
    openWatchedEditor();
    settle();
    click (editor->overDriveButton);
    loads();

    click (editor->typeP1button);
    EXPECT_EQ (loads(), (std::vector<int>{ 3, 4 }));
    EXPECT_EQ (parameterValue (processor, "typeTbutton"), 0.0f);
    EXPECT_EQ (parameterValue (processor, "typeP1button"), 1.0f);
    EXPECT_EQ (parameterValue (processor, "modelKnob"), 4.0f);
    EXPECT_EQ (selectedFlag(), Lit::p1);
    EXPECT_EQ (litKey(), Lit::p1);
}

TEST_F (ModelSelectionTest, ClickingTheLitKeyReloadsItsModelAndChangesNoParameter)
{
    setParameter (processor, "typeTbutton", 0.0f);
    setParameter (processor, "typeP2button", 1.0f);
    openWatchedEditor();
    settle();
    loads();

    click (editor->typeP2button);
    EXPECT_EQ (loads(), (std::vector<int>{ 2 }));
    EXPECT_EQ (litKey(), Lit::p2);
    EXPECT_EQ (parameterValue (processor, "typeP2button"), 1.0f);
    EXPECT_EQ (parameterValue (processor, "typeTbutton"), 0.0f);
    EXPECT_EQ (parameterValue (processor, "modelKnob"), 2.0f);
}

TEST_F (ModelSelectionTest, DriveSetsOutputToHalfMinusDriveWhileTheLinkIsOnAndNotWhenItIsOff)
{
    openWatchedEditor();
    settle();
    loads();

    const std::pair<double, float> driveToOutput[] = { { 0.1, 0.4f }, { 0.5, 0.0f }, { 0.0, 0.5f }, { 0.25, 0.25f } };
    for (const auto& [drive, output] : driveToOutput)
    {
        editor->driveKnob->setValue (drive, juce::sendNotificationSync);
        settle();
        EXPECT_FLOAT_EQ (parameterValue (processor, "driveKnob"), (float)drive);
        EXPECT_NEAR (parameterValue (processor, "outputKnob"), output, 1.0e-6f) << "drive " << drive;
    }

    // Host automation of the drive reaches the link too.
    setParameter (processor, "driveKnob", 0.2f);
    settle();
    EXPECT_NEAR (parameterValue (processor, "outputKnob"), 0.3f, 1.0e-6f);

    click (editor->linkOnOfFButton);
    EXPECT_EQ (parameterValue (processor, "linkOnOfFButton"), 0.0f);
    EXPECT_TRUE (editor->linkDisabled);
    editor->driveKnob->setValue (0.45, juce::sendNotificationSync);
    settle();
    EXPECT_FLOAT_EQ (parameterValue (processor, "driveKnob"), 0.45f);
    EXPECT_NEAR (parameterValue (processor, "outputKnob"), 0.3f, 1.0e-6f);
    EXPECT_TRUE (loads().empty()) << "the drive and link never load a model";
}

TEST_F (ModelSelectionTest, HostAutomationOfATypeParameterFromAnotherThreadSwitchesTheKeys)
{
    openWatchedEditor();
    settle();
    click (editor->overDriveButton);
    loads();

    std::thread host ([this] { setParameter (processor, "typeP1button", 1.0f); });
    host.join();
    settle();

    EXPECT_EQ (loads(), (std::vector<int>{ 3, 4 }));
    EXPECT_EQ (litKey(), Lit::p1);
    EXPECT_EQ (parameterValue (processor, "typeTbutton"), 0.0f);
    EXPECT_EQ (parameterValue (processor, "modelKnob"), 4.0f);
    EXPECT_EQ (selectedFlag(), Lit::p1);
}

TEST_F (ModelSelectionTest, WithTheEditorOpenEachHostChangeLoadsWhatTheEditorLoadsAndNothingMore)
{
    struct Row
    {
        const char* name;
        std::function<void()> change;
        std::vector<int> expectedLoads;
        float expectedModelKnob;
    };
    const auto fromAnotherThread = [] (std::function<void()> change)
    {
        std::thread host (std::move (change));
        host.join();
    };

    const Row rows[] = {
        { "Model alone", [&] { setParameter (processor, "modelKnob", 5.0f); }, { 5 }, 5.0f },
        { "OverDrive from the host's thread",
          [&] { fromAnotherThread ([&] { setParameter (processor, "overDriveButton", 0.0f); }); },
          { 3 },
          3.0f },
        { "a type key on the message thread", [&] { setParameter (processor, "typeP2button", 1.0f); }, { 0, 2 }, 2.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        closeEditor();
        for (const auto& [id, value] : { std::pair<const char*, float>{ "typeTbutton", 1.0f },
                                         { "typeP1button", 0.0f },
                                         { "typeP2button", 0.0f },
                                         { "overDriveButton", 1.0f },
                                         { "modelKnob", 0.0f } })
            setParameter (processor, id, value);
        openWatchedEditor();
        settle();
        loads();

        row.change();
        settle();
        settle();
        EXPECT_EQ (loads(), row.expectedLoads);
        EXPECT_EQ (parameterValue (processor, "modelKnob"), row.expectedModelKnob);
    }
}

TEST_F (ModelSelectionTest, APresetLoadThatChangesTypeAndOverDriveLoadsThePresetsModel)
{
    openWatchedEditor();
    settle();
    loads();

    setParameter (processor, "typeTbutton", 0.0f);
    setParameter (processor, "typeP2button", 1.0f);
    setParameter (processor, "overDriveButton", 0.0f);
    qmtest::runMessageLoopUntil (
        [&] { return (double)processor.apvts->state.getChildWithProperty ("id", "overDriveButton")["value"] == 0.0; });
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    settle();

    setParameter (processor, "typeP2button", 0.0f);
    setParameter (processor, "typeTbutton", 1.0f);
    setParameter (processor, "overDriveButton", 1.0f);
    settle();
    loads();

    processor.setStateInformation (blob.getData(), (int)blob.getSize());
    settle();
    const auto loaded = loads();
    ASSERT_FALSE (loaded.empty());
    EXPECT_EQ (loaded.back(), 5);
    EXPECT_EQ (litKey(), Lit::p2);
    EXPECT_TRUE (editor->overDriveEnabled);
    EXPECT_EQ (parameterValue (processor, "modelKnob"), 5.0f);
}

TEST_F (ModelSelectionTest, KnobsShowTheirParametersAndReturnToTheDefaultOnDoubleClick)
{
    setParameter (processor, "intrimKnob", -6.5f);
    openWatchedEditor();

    EXPECT_DOUBLE_EQ (editor->intrimKnob->getValue(), (double)parameterValue (processor, "intrimKnob"));
    EXPECT_EQ (editor->intrimKnob->getTextFromValue (editor->intrimKnob->getValue()), "-6.5 dB");
    EXPECT_EQ (editor->driveKnob->getTextValueSuffix(), "");

    const std::pair<juce::Slider*, const char*> knobs[] = {
        { editor->driveKnob.get(), "driveKnob" },   { editor->outputKnob.get(), "outputKnob" },
        { editor->intrimKnob.get(), "intrimKnob" }, { editor->outtrimKnob.get(), "outtrimKnob" },
        { editor->drymixKnob.get(), "drymixKnob" }, { editor->lpKnob.get(), "lpKnob" },
        { editor->hpKnob.get(), "hpKnob" },
    };
    for (const auto& [knob, id] : knobs)
    {
        SCOPED_TRACE (id);
        auto& parameter = qmtest::editorParameter (processor, id);
        EXPECT_TRUE (knob->isDoubleClickReturnEnabled());
        EXPECT_FLOAT_EQ ((float)knob->getDoubleClickReturnValue(),
                         parameter.convertFrom0to1 (parameter.getDefaultValue()));
    }
}
} // namespace
