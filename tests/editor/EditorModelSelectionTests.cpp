// The type keys, the OverDrive and Link switches and the drive link: which models the editor loads,
// in which order, and what the parameters and flags say afterwards, on opening and on clicks.
#include "EditorTestSupport.h"

#include <functional>
#include <thread>

namespace
{
using qmtest::raw;
using qmtest::setRaw;

// One answer for the three keys together. The value none is needed because all keys can be dark,
// as in the NoType rows, while the editor's type flags still name a type.
enum class Lit
{
    none,
    t,
    p1,
    p2
};

// Shared steps for the tests below. A test sets parameters, opens the editor with a watcher
// attached, settles, then compares the recorded loads, keys, flags and parameters.
class ModelSelectionTest : public qmtest::EditorTest
{
protected:
    void openWatchedEditor()
    {
        watcher.reset(); // a watcher going away unhooks the processor's load callback
        // The watcher's constructor loads model 0 before it hooks the callback, so that load is
        // not recorded and the list starts with the editor's own first load.
        watcher = std::make_unique<qmtest::ModelLoadWatcher> (processor);
        ASSERT_TRUE (watcher->isWatching());
        openEditor();
    }

    // Taking the loads also empties the list, so a bare call to this discards what setup caused
    // and the next call returns only later loads.
    std::vector<int> loads() { return watcher->takeLoads(); }

    void settle() { qmtest::runMessageLoopFor (60); }

    Lit litKey() const
    {
        const bool t = editor->typeTbutton.getToggleState(), p1 = editor->typeP1button.getToggleState(),
                   p2 = editor->typeP2button.getToggleState();
        // The bools add up as 0 or 1, so the sum counts lit keys. None lit is allowed here. The
        // failure does not stop the test, and the first lit key in the order T, P1, P2 is then
        // returned.
        if (t + p1 + p2 > 1)
            ADD_FAILURE() << "more than one key lit";
        return t ? Lit::t : p1 ? Lit::p1 : p2 ? Lit::p2 : Lit::none;
    }

    Lit selectedFlag() const
    {
        // Unlike the keys, exactly one flag must be set. The return below falls through to P2 when
        // no flag is set, so this check is what tells that case apart from a real P2.
        if (editor->typeTSelected + editor->typeP1Selected + editor->typeP2Selected != 1)
            ADD_FAILURE() << "not exactly one type flag";
        return editor->typeTSelected ? Lit::t : editor->typeP1Selected ? Lit::p1 : Lit::p2;
    }

    void click (juce::Button& button)
    {
        // A triggered click is posted to the message loop rather than handled at once, so without
        // the settling that follows, the caller would check the state from before the click.
        button.triggerClick();
        settle();
    }

    std::unique_ptr<qmtest::ModelLoadWatcher> watcher;
};

//==============================================================================
struct OpeningRow
{
    const char* name;
    // These are raw parameter values. The overDrive one is inverted: true means the OverDrive is
    // off, so TWithOverDrive has false here and true in expectedOverDriveEnabled.
    bool overDrive, typeT, typeP1, typeP2, link;
    // The modelKnob value before opening. With a type key on, it ends at that type's model; with
    // no type on, it stays as restored, even though models are loaded.
    float restoredModel;
    std::vector<int> expectedLoads;
    // This differs from expectedLit only when no type is restored: the flag then says T while no
    // key is lit.
    Lit expectedFlag;
    bool expectedOverDriveEnabled;
    Lit expectedLit;
    float expectedModelKnob;
};

// GoogleTest finds this by argument lookup and prints the row's name in messages instead of its
// raw bytes.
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
    setRaw (processor, "overDriveButton", row.overDrive);
    setRaw (processor, "typeTbutton", row.typeT);
    setRaw (processor, "typeP1button", row.typeP1);
    setRaw (processor, "typeP2button", row.typeP2);
    setRaw (processor, "linkOnOfFButton", row.link);
    setRaw (processor, "modelKnob", row.restoredModel);
    // The drive link writes this parameter when the drive moves, so an unchanged value at the end
    // shows that opening did not run the link.
    setRaw (processor, "outputKnob", 0.123f);

    openWatchedEditor();
    // Taken before settling, so the expected loads must all happen while the editor is being
    // opened. The last check of the test then catches any load that comes later.
    EXPECT_EQ (loads(), row.expectedLoads);
    settle();

    EXPECT_EQ (selectedFlag(), row.expectedFlag);
    EXPECT_EQ (editor->overDriveEnabled, row.expectedOverDriveEnabled);
    // The button follows its parameter and is therefore down when the OverDrive is off.
    EXPECT_EQ (editor->overDriveButton.getToggleState(), ! row.expectedOverDriveEnabled);
    EXPECT_EQ (litKey(), row.expectedLit);
    EXPECT_EQ (raw (processor, "modelKnob"), row.expectedModelKnob);
    EXPECT_EQ (editor->linkDisabled, ! row.link);
    EXPECT_EQ (editor->linkOnOfFButton.getToggleState(), row.link);
    EXPECT_FLOAT_EQ (raw (processor, "outputKnob"), 0.123f) << "opening never moves the output";

    // Only the lit key's parameter stays true.
    EXPECT_EQ (raw (processor, "typeTbutton") != 0.0f, row.expectedLit == Lit::t);
    EXPECT_EQ (raw (processor, "typeP1button") != 0.0f, row.expectedLit == Lit::p1);
    EXPECT_EQ (raw (processor, "typeP2button") != 0.0f, row.expectedLit == Lit::p2);
    EXPECT_TRUE (loads().empty()) << "nothing more loads once the editor has settled";
}

// A type's model is 0 for T, 1 for P1 and 2 for P2, plus 3 with the OverDrive on. Each list starts
// with 0, an enabled OverDrive adds 3, and each restored key then adds its own loads.
// P2WithOverDrive gives 0, 3, then 2 + 3 = 5. In TAndP2BothOnLastWins, T loads 0 again, and P2,
// coming while T is lit, causes 0 once more and then 2. Row names become test names, so they must
// be unique and use only letters, digits and underscores.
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
// What the user (or the host, from its own thread) does after the editor has settled on a state.
enum class Action
{
    // A click flips the switch, so a second one in the same row turns the OverDrive off again.
    overDrive,
    keyT,
    keyP1,
    keyP2,
    hostTurnsP1On
};

struct ActionRow
{
    const char* name;
    Lit restoredType;           // T or P2 on, OverDrive off, before the editor opens
    std::vector<Action> before; // done first; the loads they cause are not checked here
    // Their loads are collected into one list, in order, and compared once after the last action.
    std::vector<Action> actions;
    std::vector<int> expectedLoads;
    Lit expectedLit; // the lit key, the type flag and the one true type parameter
    bool expectedOverDriveEnabled;
    float expectedModelKnob;
};

void PrintTo (const ActionRow& row, std::ostream* os)
{
    *os << row.name;
}

class ActionTable : public ModelSelectionTest, public ::testing::WithParamInterface<ActionRow>
{
protected:
    // Each action settles before returning, so the next one starts from a finished state and loads
    // cannot mix between steps.
    void perform (Action action)
    {
        switch (action)
        {
            case Action::overDrive:
                click (editor->overDriveButton);
                break;
            case Action::keyT:
                click (editor->typeTbutton);
                break;
            case Action::keyP1:
                click (editor->typeP1button);
                break;
            case Action::keyP2:
                click (editor->typeP2button);
                break;
            case Action::hostTurnsP1On:
                // Joining at once makes sure the write is done before settling, which then gives
                // the message thread time to bring the editor into line.
                std::thread ([this] { setRaw (processor, "typeP1button", 1.0f); }).join();
                settle();
                break;
        }
    }
};

TEST_P (ActionTable, LoadsParametersFlagsAndKeysFollowTheClicks)
{
    const auto& row = GetParam();
    setRaw (processor, "typeTbutton", row.restoredType == Lit::t);
    setRaw (processor, "typeP2button", row.restoredType == Lit::p2);
    openWatchedEditor();
    settle();
    for (auto action : row.before)
        perform (action);
    // Drops the loads from opening and from the preparing actions, leaving only those of the
    // actions under test.
    loads();

    for (auto action : row.actions)
        perform (action);

    EXPECT_EQ (loads(), row.expectedLoads);
    EXPECT_EQ (litKey(), row.expectedLit);
    // The same expected value serves for key and flag because no row here ends without a type.
    EXPECT_EQ (selectedFlag(), row.expectedLit);
    EXPECT_EQ (raw (processor, "typeTbutton") != 0.0f, row.expectedLit == Lit::t);
    EXPECT_EQ (raw (processor, "typeP1button") != 0.0f, row.expectedLit == Lit::p1);
    EXPECT_EQ (raw (processor, "typeP2button") != 0.0f, row.expectedLit == Lit::p2);
    EXPECT_EQ (editor->overDriveEnabled, row.expectedOverDriveEnabled);
    EXPECT_EQ (raw (processor, "overDriveButton"), row.expectedOverDriveEnabled ? 0.0f : 1.0f);
    EXPECT_EQ (raw (processor, "modelKnob"), row.expectedModelKnob);
}

// With T lit and the OverDrive on, clicking P1 first reloads 3, the lit key's model, and then
// loads 1 + 3 = 4. The host's change of the same parameter must give the same list. Clicking the
// lit P2 key loads 2 once and leaves it lit.
INSTANTIATE_TEST_SUITE_P (
    Sequences, ActionTable,
    ::testing::Values (
        ActionRow{ "OverDriveOnLoadsModelThree", Lit::t, {}, { Action::overDrive }, { 3 }, Lit::t, true, 3 },
        ActionRow{ "OverDriveOffAgainLoadsModelZero",
                   Lit::t,
                   { Action::overDrive },
                   { Action::overDrive },
                   { 0 },
                   Lit::t,
                   false,
                   0 },
        ActionRow{ "DarkKeyFirstReloadsTheLitKeysModelThenItsOwn",
                   Lit::t,
                   { Action::overDrive },
                   { Action::keyP1 },
                   { 3, 4 },
                   Lit::p1,
                   true,
                   4 },
        ActionRow{
            "LitKeyReloadsItsModelAndChangesNoParameter", Lit::p2, {}, { Action::keyP2 }, { 2 }, Lit::p2, false, 2 },
        ActionRow{ "HostTypeChangeFromAnotherThreadSwitchesTheKeys",
                   Lit::t,
                   { Action::overDrive },
                   { Action::hostTurnsP1On },
                   { 3, 4 },
                   Lit::p1,
                   true,
                   4 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ModelSelectionTest, DriveSetsOutputToHalfMinusDriveWhileTheLinkIsOnAndNotWhenItIsOff)
{
    openWatchedEditor();
    settle();
    loads();

    // Each output is 0.5 minus the drive, so 0.1 gives 0.4 and 0.5 gives 0.
    const std::pair<double, float> driveToOutput[] = { { 0.1, 0.4f }, { 0.5, 0.0f }, { 0.0, 0.5f }, { 0.25, 0.25f } };
    for (const auto& [drive, output] : driveToOutput)
    {
        // The synchronous notification runs the slider's listeners before returning, as a user's
        // drag would; without a notification the parameter would not follow.
        editor->driveKnob->setValue (drive, juce::sendNotificationSync);
        settle();
        EXPECT_FLOAT_EQ (raw (processor, "driveKnob"), (float)drive);
        EXPECT_NEAR (raw (processor, "outputKnob"), output, 1.0e-6f) << "drive " << drive;
    }

    // Host automation of the drive reaches the link too.
    setRaw (processor, "driveKnob", 0.2f);
    settle();
    EXPECT_NEAR (raw (processor, "outputKnob"), 0.3f, 1.0e-6f);

    click (editor->linkOnOfFButton);
    EXPECT_EQ (raw (processor, "linkOnOfFButton"), 0.0f);
    EXPECT_TRUE (editor->linkDisabled);
    // With the link on this drive would give an output of 0.05, so the 0.3 left from the host's
    // change shows that the link is really off.
    editor->driveKnob->setValue (0.45, juce::sendNotificationSync);
    settle();
    EXPECT_FLOAT_EQ (raw (processor, "driveKnob"), 0.45f);
    EXPECT_NEAR (raw (processor, "outputKnob"), 0.3f, 1.0e-6f);
    EXPECT_TRUE (loads().empty()) << "the drive and link never load a model";
}

TEST_F (ModelSelectionTest, WithTheEditorOpenEachHostChangeLoadsWhatTheEditorLoadsAndNothingMore)
{
    struct Row
    {
        const char* name;
        // Stored as a function so that it runs only after the loop has reset the parameters and
        // opened a fresh editor.
        std::function<void()> change;
        std::vector<int> expectedLoads;
        float expectedModelKnob;
    };
    const auto fromAnotherThread = [] (std::function<void()> change)
    {
        std::thread host (std::move (change));
        host.join();
    };

    // Every row starts from T with the OverDrive off. The model parameter can pick 5 by itself,
    // whatever the keys say. Writing 0 to overDriveButton turns the OverDrive on, giving 0 + 3 =
    // 3. Turning P2 on while T is lit reloads 0 before loading 2.
    const Row rows[] = {
        { "Model alone", [&] { setRaw (processor, "modelKnob", 5.0f); }, { 5 }, 5.0f },
        { "OverDrive from the host's thread",
          [&] { fromAnotherThread ([&] { setRaw (processor, "overDriveButton", 0.0f); }); },
          { 3 },
          3.0f },
        { "a type key on the message thread", [&] { setRaw (processor, "typeP2button", 1.0f); }, { 0, 2 }, 2.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Closing first keeps the previous row's editor from reacting to the resets below.
        closeEditor();
        for (const auto& [id, value] : { std::pair<const char*, float>{ "typeTbutton", 1.0f },
                                         { "typeP1button", 0.0f },
                                         { "typeP2button", 0.0f },
                                         { "overDriveButton", 1.0f },
                                         { "modelKnob", 0.0f } })
            setRaw (processor, id, value);
        openWatchedEditor();
        settle();
        loads();

        row.change();
        settle();
        // A load also moves modelKnob, so a second round gives any echo of that change time to
        // show up as an extra load.
        settle();
        EXPECT_EQ (loads(), row.expectedLoads);
        EXPECT_EQ (raw (processor, "modelKnob"), row.expectedModelKnob);
    }
}

TEST_F (ModelSelectionTest, APresetLoadThatChangesTypeAndOverDriveLoadsThePresetsModel)
{
    openWatchedEditor();
    settle();
    loads();

    setRaw (processor, "typeTbutton", 0.0f);
    setRaw (processor, "typeP2button", 1.0f);
    setRaw (processor, "overDriveButton", 0.0f);
    // The parameter tree's state follows parameter changes with a delay, so the test waits until
    // it holds the new OverDrive value before saving.
    qmtest::runMessageLoopUntil (
        [&] { return (double)processor.apvts->state.getChildWithProperty ("id", "overDriveButton")["value"] == 0.0; });
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    settle();

    // Goes back to T with the OverDrive off, so that restoring the blob has to change both.
    setRaw (processor, "typeP2button", 0.0f);
    setRaw (processor, "typeTbutton", 1.0f);
    setRaw (processor, "overDriveButton", 1.0f);
    settle();
    loads();

    processor.setStateInformation (blob.getData(), (int)blob.getSize());
    settle();
    const auto loaded = loads();
    // Stops the test here when nothing was loaded, since back() on an empty vector is undefined.
    ASSERT_FALSE (loaded.empty());
    // Only the last load counts, because type and OverDrive may pass through other models on the
    // way to 2 + 3 = 5.
    EXPECT_EQ (loaded.back(), 5);
    EXPECT_EQ (litKey(), Lit::p2);
    EXPECT_TRUE (editor->overDriveEnabled);
    EXPECT_EQ (raw (processor, "modelKnob"), 5.0f);
}

TEST_F (ModelSelectionTest, KnobsShowTheirParametersAndReturnToTheDefaultOnDoubleClick)
{
    // Set before opening, so the knob has to pick up an existing value rather than follow a
    // change.
    setRaw (processor, "intrimKnob", -6.5f);
    openWatchedEditor();

    EXPECT_DOUBLE_EQ (editor->intrimKnob->getValue(), (double)raw (processor, "intrimKnob"));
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
        auto& parameter = qmtest::parameter (processor, id);
        EXPECT_TRUE (knob->isDoubleClickReturnEnabled());
        // The parameter reports its default on a 0 to 1 scale while the slider works in real
        // units, so the default is converted before comparing.
        EXPECT_FLOAT_EQ ((float)knob->getDoubleClickReturnValue(),
                         parameter.convertFrom0to1 (parameter.getDefaultValue()));
    }
}
} // namespace
