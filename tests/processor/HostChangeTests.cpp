// What a host does with the processor between saves, restores, automation and opening the view, and
// what must come out of it: every value saved at once, the model in use following the parameters that
// name it, an output that opening the editor never moves, and a restored state that junk cannot grow.
#include "../editor/EditorTestSupport.h"
#include "ProcessorTestSupport.h"
#include "StateBlobWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <thread>

namespace
{
using qmtest::restore;
using qmtest::stateOf;

// Every parameter but "typeP1button" away from its default, the model named alike by type, OverDrive
// and "modelKnob" (P2 with OverDrive engaged: 5).
const std::pair<const char*, float> hostChanges[] = {
    { "driveKnob", 0.3f },       { "outputKnob", 0.35f },     { "lpKnob", 9000.0f },   { "hpKnob", 120.0f },
    { "drymixKnob", -20.0f },    { "modelKnob", 5.0f },       { "typeTbutton", 0.0f }, { "typeP2button", 1.0f },
    { "overDriveButton", 0.0f }, { "linkOnOfFButton", 0.0f }, { "intrimKnob", 3.0f },  { "outtrimKnob", -2.0f },
};

// No message loop runs between the changes and the save, so a value that only a timer or a posted
// message would carry into the state is missing from the blob. The second processor starts from
// its defaults, and since each row lies off its default, a lost value shows up as a difference.
TEST (HostChanges, ASaveRightAfterTheHostsChangesHoldsEveryOneOfThem)
{
    OstemarAudioProcessor saved, reopened;
    for (const auto& [id, value] : hostChanges)
        qmtest::setRaw (saved, id, value);

    restore (reopened, stateOf (saved));

    int lost = 0;
    // The comparison is with the first processor's own raw value, not the table's number, so a
    // value that the parameter's range rounds is not mistaken for a lost one.
    for (const auto& [id, value] : hostChanges)
        lost += qmtest::raw (reopened, id) != qmtest::raw (saved, id) ? 1 : 0;
    std::cout << "[measure] in-process: values lost by a save with no message-loop time: " << lost << " of "
              << std::size (hostChanges) << std::endl;
    EXPECT_EQ (lost, 0);
}

TEST (HostChanges, ASavedStateHoldsTheValuesWhicheverThreadSavesIt)
{
    OstemarAudioProcessor processor;
    qmtest::setRaw (processor, "driveKnob", 0.25f);

    std::vector<uint8_t> blob;
    // The save runs off the message thread; the join comes before blob is read, so the two threads
    // never touch it at once.
    std::thread host ([&] { blob = stateOf (processor); });
    host.join();

    // The argument is the number of child nodes that follow, so it must match the nodes written
    // below: 13 here, 4 and 2 in the restore rows further down.
    auto expected = qmtest::defaultRoot (13);
    // The blobs are compared byte for byte, so the drive must be exact in both float and double.
    // 0.25 is; 0.3f widened to double would differ from 0.3.
    for (const auto& [id, value] : qmtest::defaultParameterValues())
        expected.paramNode (id, id == "driveKnob" ? 0.25 : value);
    EXPECT_EQ (blob, expected.bytes);
}

//==============================================================================
// The model in use, by its dense-layer bias, which differs between all six models.
bool modelInUseIs (OstemarAudioProcessor& processor, int index)
{
    RT_LSTM model;
    model.load_json (processor.modelFiles[(size_t)index].getFullPathName().toRawUTF8());
    return processor.modelL.oneInputModel.denseBias == model.oneInputModel.denseBias &&
           processor.modelR.oneInputModel.denseBias == model.oneInputModel.denseBias;
}

struct FollowRow
{
    const char* name;
    std::function<void (OstemarAudioProcessor&)> hostChange;
    // Serves both as index into modelFiles and as the value expected in "modelKnob". T alone is 0
    // and P1 alone is 1; engaging OverDrive, which is "overDriveButton" at 0, adds 3, so T gives 3
    // and P2 gives 5.
    int expectedModel;
};

std::vector<FollowRow> followRows()
{
    // Waits for the thread to end, so the change is complete when a row returns and the callers
    // may capture their locals by reference. The rows themselves capture this helper by value,
    // because they outlive this function.
    const auto fromAnotherThread = [] (std::function<void()> change)
    {
        std::thread host (std::move (change));
        host.join();
    };

    return {
        { "a restored state names P2 with OverDrive",
          [] (OstemarAudioProcessor& p)
          {
              auto w = qmtest::defaultRoot (4);
              w.paramNode ("typeTbutton", 0.0).paramNode ("typeP2button", 1.0);
              w.paramNode ("overDriveButton", 0.0).paramNode ("modelKnob", 5.0);
              restore (p, w.bytes);
          },
          5 },
        { "a restored state on the host's own thread",
          [=] (OstemarAudioProcessor& p)
          {
              auto w = qmtest::defaultRoot (2);
              w.paramNode ("overDriveButton", 0.0).paramNode ("modelKnob", 3.0);
              fromAnotherThread ([&] { restore (p, w.bytes); });
          },
          3 },
        { "the host switches the type keys from its audio thread",
          [=] (OstemarAudioProcessor& p)
          {
              // Between the two calls neither T nor P1 is on; the model must follow where the keys
              // end up, not this passing state.
              fromAnotherThread (
                  [&]
                  {
                      qmtest::setRaw (p, "typeTbutton", 0.0f);
                      qmtest::setRaw (p, "typeP1button", 1.0f);
                  });
          },
          1 },
        { "the host engages OverDrive", [] (OstemarAudioProcessor& p) { qmtest::setRaw (p, "overDriveButton", 0.0f); },
          3 },
        { "the host turns Model alone", [] (OstemarAudioProcessor& p) { qmtest::setRaw (p, "modelKnob", 4.0f); }, 4 },
    };
}

TEST (HostChanges, TheModelInUseFollowsTheParametersThatNameItAfterTheFirstBlock)
{
    for (const auto& row : followRows())
    {
        SCOPED_TRACE (row.name);
        OstemarAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        qmtest::renderBlock (processor, buffer);
        // Each row starts from model 0 and none expects 0, so a change that is not followed cannot
        // pass by chance.
        ASSERT_TRUE (modelInUseIs (processor, 0));

        row.hostChange (processor);

        // Blocks alone load nothing: the load waits for the message thread.
        qmtest::renderBlock (processor, buffer);
        EXPECT_TRUE (modelInUseIs (processor, 0));

        EXPECT_TRUE (qmtest::runMessageLoopUntil ([&] { return modelInUseIs (processor, row.expectedModel); }));
        // The rows that only switch keys never write "modelKnob" themselves, so there this shows
        // that the processor wrote it.
        EXPECT_EQ (qmtest::raw (processor, "modelKnob"), (float)row.expectedModel) << "mirrored in modelKnob";
    }
}

TEST (HostChanges, BeforeTheFirstBlockOnlyTheMirrorFollowsAndTheFirstBlockLoadsIt)
{
    OstemarAudioProcessor processor;
    qmtest::setRaw (processor, "typeTbutton", 0.0f);
    qmtest::setRaw (processor, "typeP1button", 1.0f);
    // This wait is the last time the message loop runs in this test, so the load checked at the
    // end must happen inside the render call itself.
    ASSERT_TRUE (qmtest::runMessageLoopUntil ([&] { return qmtest::raw (processor, "modelKnob") == 1.0f; }));
    EXPECT_FALSE (processor.isModelLoaded) << "no load before the first block";

    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    qmtest::renderBlock (processor, buffer);
    EXPECT_TRUE (modelInUseIs (processor, 1));
}

//==============================================================================
TEST (HostChanges, ADriveKnobThatCatchesUpWithItsParameterLeavesTheOutputAlone)
{
    qmtest::EditorSettingsGuard settingsGuard;
    OstemarAudioProcessor processor;
    const auto outputBefore = qmtest::raw (processor, "outputKnob");

    std::unique_ptr<OstemarAudioProcessorEditor> editor (
        dynamic_cast<OstemarAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);

    // When a host opens the view off the message thread (the VST3 wrapper does), the knob still shows
    // its construction value when the link handler is installed, and the attachment's first update
    // brings it to the drive later: a change of the knob, not of the drive.
    const auto drive = editor->driveKnob->getValue();
    // The silent set moves the knob without telling its listeners; the synchronous one then runs
    // them before it returns. The drive parameter has the same value before and after, so a
    // handler that judges by the knob's movement alone would shift the output here.
    editor->driveKnob->setValue (0.0, juce::dontSendNotification);
    editor->driveKnob->setValue (drive, juce::sendNotificationSync);
    qmtest::runMessageLoopFor (50);
    const auto outputAfterCatchUp = qmtest::raw (processor, "outputKnob");

    // A real change still moves it.
    qmtest::setRaw (processor, "driveKnob", 0.2f);
    qmtest::runMessageLoopUntil ([&] { return qmtest::raw (processor, "outputKnob") != outputAfterCatchUp; });
    const auto outputAfterChange = qmtest::raw (processor, "outputKnob");

    // The processor keeps a pointer to its active editor and must be told to drop it before the
    // editor is destroyed.
    processor.editorBeingDeleted (editor.get());
    editor.reset();

    std::cout << "[measure] in-process: Output after the knob caught up with the drive " << outputBefore << " -> "
              << outputAfterCatchUp << std::endl;
    EXPECT_EQ (outputAfterCatchUp, outputBefore);
    EXPECT_NEAR (outputAfterChange, 0.3f, 1.0e-6f);
}

//==============================================================================
TEST (HostChanges, JunkInARestoredStateIsNotKept)
{
    OstemarAudioProcessor processor;

    auto w = qmtest::defaultRoot (13 + 100000);
    for (const auto& [id, value] : qmtest::defaultParameterValues())
        w.paramNode (id, value);
    for (int i = 0; i < 100000; ++i)
        w.paramNode ("junk" + std::to_string (i), (double)i);

    restore (processor, w.bytes);
    const auto afterJunkChildren = stateOf (processor).size();

    juce::ValueTree bigRoot ("QuillMere");
    bigRoot.setProperty ("Current_Selected_Preset", "Default", nullptr);
    bigRoot.setProperty ("Preset_Has_Been_Modified", false, nullptr);
    bigRoot.setProperty ("junk", juce::MemoryBlock (10 * 1024 * 1024, true), nullptr);
    bigRoot.setProperty ("alsoJunk", juce::String::repeatedString ("x", 1024 * 1024), nullptr);
    // Each of these is small, so a limit on the size of a single property would let all of them
    // through; their number has to be limited too.
    for (int i = 0; i < 1000; ++i)
        bigRoot.setProperty ("extra" + juce::String (i), i, nullptr);
    juce::MemoryOutputStream big;
    bigRoot.writeToStream (big);
    processor.setStateInformation (big.getData(), (int)big.getDataSize());
    const auto afterLargeProperties = stateOf (processor).size();

    std::cout << "[measure] in-process: state after restoring " << w.bytes.size()
              << " bytes of junk children: " << afterJunkChildren << " bytes; after " << big.getDataSize()
              << " bytes of large and many properties: " << afterLargeProperties << " bytes" << std::endl;
    EXPECT_EQ (afterJunkChildren, qmtest::defaultBlob().size());
    // The margin leaves room for a few small unknown properties. The 1000 extra ones would need
    // over 6000 bytes for their names alone.
    EXPECT_LT (afterLargeProperties, qmtest::defaultBlob().size() + 200);
}

TEST (HostChanges, ARestoreKeepsSmallUnknownPropertiesOfTheKnownTree)
{
    OstemarAudioProcessor processor;
    juce::ValueTree root ("QuillMere");
    root.setProperty ("Current_Selected_Preset", "Lead", nullptr);
    root.setProperty ("Preset_Has_Been_Modified", true, nullptr);
    root.setProperty ("formatVersion", 2, nullptr);
    juce::ValueTree drive ("PARAM");
    drive.setProperty ("id", "driveKnob", nullptr).setProperty ("value", 0.2, nullptr);
    drive.setProperty ("curve", "log", nullptr);
    drive.appendChild (juce::ValueTree ("Nested"), nullptr);
    root.appendChild (drive, nullptr);
    // A second node for the same parameter with another value: 0.2 from the first must win over
    // 0.4, and this node must be gone afterwards.
    root.appendChild (
        juce::ValueTree ("PARAM").setProperty ("id", "driveKnob", nullptr).setProperty ("value", 0.4, nullptr),
        nullptr);
    root.appendChild (juce::ValueTree ("Other"), nullptr);
    juce::MemoryOutputStream stream;
    root.writeToStream (stream);
    processor.setStateInformation (stream.getData(), (int)stream.getDataSize());

    const auto& state = processor.apvts->state;
    EXPECT_EQ (state.getProperty ("Current_Selected_Preset").toString(), "Lead");
    EXPECT_TRUE ((bool)state.getProperty ("Preset_Has_Been_Modified"));
    EXPECT_EQ ((int)state.getProperty ("formatVersion"), 2);
    EXPECT_NEAR (qmtest::raw (processor, "driveKnob"), 0.2f, 1.0e-6f) << "the first node of a parameter binds";
    const auto driveNode = state.getChildWithProperty ("id", "driveKnob");
    EXPECT_EQ (driveNode.getProperty ("curve").toString(), "log");
    EXPECT_EQ (driveNode.getNumChildren(), 0);
    // Three children went in: two for the drive and one of an unknown type. One is kept, and the
    // 12 parameters the restored tree did not mention get nodes of their own.
    EXPECT_EQ (state.getNumChildren(), 13) << "one node per parameter, nothing else";
}
} // namespace
