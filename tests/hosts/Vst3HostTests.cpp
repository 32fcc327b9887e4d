// Loads the built VST3 bundle through the framework's own VST3 hosting and checks what a host sees:
// the parameters, a state round trip through the host interface, and audio equal to the processor's
// in this build run in-process.
#include "HostTestRender.h"
#include "TestProgram.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <map>

namespace
{
// Both paths are macros set by the build: the bundle under test and the program that renders the
// reference audio.
const juce::File bundle (QM_VST3_BUNDLE);
const juce::File inProcessRenderer (QM_INPROCESS_RENDER);

// The name finds the parameter among the hosted ones; the id is hashed to get the number the host
// must see.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    bool isSwitch;
};

const ExpectedParameter expectedParameters[] = {
    { "outputKnob", "Output Knob", false },   { "driveKnob", "Drive", false },
    { "intrimKnob", "Input Adj", false },     { "outtrimKnob", "Output Adj", false },
    { "drymixKnob", "Dry Mix", false },       { "lpKnob", "Low Pass", false },
    { "hpKnob", "High Pass", false },         { "modelKnob", "Model", false },
    { "overDriveButton", "OverDrive", true }, { "typeTbutton", "TypeT", true },
    { "typeP1button", "TypeP1", true },       { "typeP2button", "TypeP2", true },
    { "linkOnOfFButton", "Link", true },
};

class Vst3Host : public ::testing::Test
{
protected:
    // Scans the bundle and instantiates the first plug-in type found. The result is empty when the
    // scan finds nothing, so callers check it before use. An error text marks the test as failed
    // but does not stop it here.
    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());
        if (types.isEmpty())
            return {};

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], qmhost::sampleRate, qmhost::blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    // The plug-in's own parameters, without the bypass parameter the VST3 wrapper adds.
    static std::map<juce::String, juce::AudioProcessorParameter*> parametersByName (juce::AudioPluginInstance& instance)
    {
        // Keyed by display name, so two parameters of the same name would collapse into one entry
        // and show up as a wrong count. The pointers belong to the instance and must not outlive
        // it.
        std::map<juce::String, juce::AudioProcessorParameter*> result;
        for (auto* p : instance.getParameters())
            if (p != instance.getBypassParameter())
                result[p->getName (100)] = p;
        return result;
    }

    static void runMessageLoop (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Runs the message loop until the condition holds or two seconds pass; returns the condition.
    static bool runMessageLoopUntil (const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        // Dispatches in slices of 5 ms, so the wait ends soon after the condition holds instead of
        // taking the full two seconds.
        while (! condition() && juce::Time::getMillisecondCounter() < deadline)
            runMessageLoop (5);
        return condition();
    }

    // Compares normalised values by name. Both instances must come from the same plug-in: a name
    // missing in b would yield a null pointer from the map lookup.
    static bool sameValues (juce::AudioPluginInstance& a, juce::AudioPluginInstance& b)
    {
        auto first = parametersByName (a), second = parametersByName (b);
        for (const auto& [name, parameter] : first)
            if (std::abs (second[name]->getValue() - parameter->getValue()) > 1e-6f)
                return false;
        return true;
    }

    // Renders the shared test input, 40 blocks of 512 samples with no silence in front, between a
    // prepare and a release. The in-process renderer uses the same input, rate and block size,
    // which is what makes the two outputs comparable.
    static juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance)
    {
        instance.setPlayConfigDetails (qmhost::numChannels, qmhost::numChannels, qmhost::sampleRate, qmhost::blockSize);
        instance.prepareToPlay (qmhost::sampleRate, qmhost::blockSize);

        auto output = qmhost::renderInput ([&] (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
                                           { instance.processBlock (block, midi); });
        instance.releaseResources();
        return output;
    }

    // Looks the settings up by display name, while the in-process renderer applies the same list
    // by ID. A missing name ends this helper with a failure recorded; the calling test goes on.
    static void applyRenderSettings (juce::AudioPluginInstance& instance)
    {
        auto parameters = parametersByName (instance);
        for (const auto& setting : qmhost::renderSettings())
        {
            ASSERT_EQ (parameters.count (setting.name), 1u) << setting.name;
            parameters[setting.name]->setValueNotifyingHost (setting.normalised);
        }
    }

    // Compares sample by sample and stops at the first mismatch, since thousands of failures would
    // say no more than one.
    static void expectSameAudio (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
    {
        ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
        float loudest = 0.0f;
        for (int c = 0; c < actual.getNumChannels(); ++c)
        {
            for (int i = 0; i < actual.getNumSamples(); ++i)
            {
                const float want = expected.getSample (c, i);
                // The tolerance follows the expected sample: about 5e-7 at 0.5. The 1e-12 keeps it
                // above zero where the expected output is silent. A NaN fails too, as comparisons
                // with it are false.
                ASSERT_LE (std::abs (actual.getSample (c, i) - want), 1e-6f * std::abs (want) + 1e-12f)
                    << "channel " << c << " sample " << i;
            }
            loudest = juce::jmax (loudest, expected.getMagnitude (c, 0, expected.getNumSamples()));
        }
        // Two silent buffers would agree perfectly, so the reference has to hold an audible signal
        // for the comparison to mean anything.
        EXPECT_GT (loudest, 0.01f);
    }

    juce::VST3PluginFormat format;
};

TEST_F (Vst3Host, ShowsTheThirteenParametersUnderTheirHashedIds)
{
    ASSERT_TRUE (bundle.exists()) << bundle.getFullPathName();
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "QuillMere");
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    auto parameters = parametersByName (*instance);
    // Together with the lookups by name below, this count shows that there are no parameters
    // beyond the expected ones.
    EXPECT_EQ (parameters.size(), 13u);

    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE (expected.id);
        ASSERT_EQ (parameters.count (expected.name), 1u);
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[expected.name]);
        ASSERT_NE (hosted, nullptr);
        // The VST3 ID is the hash of the string ID with the top bit cleared, because VST3
        // parameter IDs stay below 2^31. A hash of -1, for example, becomes 2147483647. Hosts
        // store automation under this number, so a renamed ID would break their saved projects.
        const auto hostId = (juce::uint32)juce::String (expected.id).hashCode() & 0x7FFFFFFFu;
        EXPECT_EQ (hosted->getParameterID(), juce::String (hostId));
        if (expected.isSwitch)
            EXPECT_EQ (hosted->getNumSteps(), 2); // a VST3 switch is a parameter of one step
    }
    {
    }
}

// Plays a steady sine for 400 blocks and injects a NaN first into the audio, then into a
// parameter. The output must stay finite throughout and still be audible at the end, which shows
// that no NaN stays behind in the plug-in's state.
TEST_F (Vst3Host, ANaNSampleOrParameterValueFromTheHostNeverSilencesTheOutput)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    instance->setPlayConfigDetails (qmhost::numChannels, qmhost::numChannels, qmhost::sampleRate, qmhost::blockSize);
    instance->prepareToPlay (qmhost::sampleRate, qmhost::blockSize);
    auto* drive = parametersByName (*instance)["Drive"];
    ASSERT_NE (drive, nullptr);
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (qmhost::numChannels, qmhost::blockSize);
    float loudestAfter = 0.0f;

    for (int b = 0; b < 400; ++b)
    {
        for (int c = 0; c < qmhost::numChannels; ++c)
            for (int i = 0; i < qmhost::blockSize; ++i)
                block.setSample (c, i, 0.3f * std::sin (0.05f * (float)(b * qmhost::blockSize + i)));

        // A single bad sample in the left channel is enough to poison any recursive filter it
        // reaches.
        if (b == 100)
            block.setSample (0, 7, nan);
        if (b == 150)
            drive->setValueNotifyingHost (nan);
        // The parameter gets a valid value again after ten blocks, so the level measured later
        // belongs to a usable setting.
        if (b == 160)
            drive->setValueNotifyingHost (0.2f);

        instance->processBlock (block, midi);

        for (int c = 0; c < qmhost::numChannels; ++c)
            for (int i = 0; i < qmhost::blockSize; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (c, i))) << "block " << b << " channel " << c;

        // Measured from 140 blocks, about 1.5 seconds, after the last change, so the tail of
        // earlier sound cannot pass for a recovery.
        if (b >= 300)
            loudestAfter = juce::jmax (loudestAfter, block.getMagnitude (0, 0, qmhost::blockSize));
    }
    instance->releaseResources();
    EXPECT_GT (loudestAfter, 0.01f);
}

// Moves a changed state from one instance to another and compares first the values, then the audio
// of both.
TEST_F (Vst3Host, StateSavedByTheHostRestoresParametersAndSoundInANewInstance)
{
    auto first = createInstance();
    ASSERT_NE (first, nullptr);
    applyRenderSettings (*first);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int)state.getSize());
    // Restored values may reach the hosted parameters through the message loop, so they are
    // awaited rather than read at once.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return sameValues (*first, *second); }));

    auto firstParameters = parametersByName (*first);
    auto secondParameters = parametersByName (*second);
    for (const auto& setting : qmhost::renderSettings())
    {
        SCOPED_TRACE (setting.name);
        EXPECT_NEAR (secondParameters[setting.name]->getValue(), firstParameters[setting.name]->getValue(), 1e-6f);
        // Guards the check above: a setting equal to its default would look restored even if
        // nothing had been. Each value in renderSettings therefore has to differ from the
        // parameter's default.
        EXPECT_NE (secondParameters[setting.name]->getValue(), secondParameters[setting.name]->getDefaultValue());
    }

    expectSameAudio (render (*second), render (*first));
}

// The host's state of an instance holds the plug-in's own blob followed by the wrapper's private data.
struct HostState
{
    // The host state is XML in JUCE's binary wrapping, and the plug-in's part is the base64 text
    // of its "IComponent" element. Without that element the result is an empty block.
    static juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock component;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());
        return component;
    }

    // Measures the wrapper's trailer from the end of the block: the marker text comes last, with a
    // 64-bit length of the private data just before it. The marker has 15 characters, so 40 bytes
    // of private data give 15 + 16 + 40 = 71. A block under 31 bytes cannot hold a trailer and
    // yields 0. Otherwise the block must be one the wrapper wrote, as the length is taken from it
    // directly.
    static size_t wrapperSuffixSize (const juce::MemoryBlock& component)
    {
        const size_t magicSize = std::strlen ("JUCEPrivateData");
        if (component.getSize() < magicSize + 16)
            return 0;
        juce::int64 privateSize = 0;
        component.copyTo (&privateSize, (int)(component.getSize() - magicSize - sizeof (juce::int64)),
                          sizeof (privateSize));
        return magicSize + 2 * sizeof (juce::int64) + (size_t)privateSize;
    }

    static juce::MemoryBlock pluginBlobOf (const juce::MemoryBlock& hostState)
    {
        const auto component = componentStateOf (hostState);
        return { component.getData(), component.getSize() - wrapperSuffixSize (component) };
    }

    // The host state of the given instance with its plug-in blob replaced.
    static juce::MemoryBlock withPluginBlob (juce::AudioPluginInstance& instance, const juce::MemoryBlock& blob)
    {
        // The instance's own state serves as the template, so everything around the plug-in's blob
        // stays as the wrapper wrote it.
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize());
        const auto component = componentStateOf (hostState);
        const auto suffix = wrapperSuffixSize (component);

        juce::MemoryBlock replaced (blob);
        // The original trailer goes back behind the new blob, because its length field and marker
        // are located from the end.
        replaced.append (static_cast<const char*> (component.getData()) + component.getSize() - suffix, suffix);
        auto* element = xml->getChildByName ("IComponent");
        // The old text has to go first: reading the element joins all its text, so the old and new
        // base64 would run together.
        element->deleteAllTextElements();
        element->addTextElement (replaced.toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }
};

// Writes the tree in JUCE's binary ValueTree form, the one ValueTree::readFromData reads back.
juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

// Builds a plug-in state holding just the given parameters; an empty list leaves the two preset
// properties alone. Values are in the parameter's own units, not normalised: "modelKnob" is given
// as 5.0 below.
juce::ValueTree pluginTree (std::initializer_list<std::pair<const char*, double>> values)
{
    juce::ValueTree tree ("QuillMere");
    tree.setProperty ("Current_Selected_Preset", "Default", nullptr);
    tree.setProperty ("Preset_Has_Been_Modified", false, nullptr);
    for (const auto& [id, value] : values)
    {
        juce::ValueTree node ("PARAM");
        node.setProperty ("id", id, nullptr);
        node.setProperty ("value", value, nullptr);
        tree.appendChild (node, nullptr);
    }
    return tree;
}

// The floor of 1e-9 keeps the logarithm finite: silence reads as -180 dB, a gain of 0.5 as about
// -6 dB.
double decibels (float gain)
{
    return 20.0 * std::log10 (juce::jmax (1.0e-9, (double)gain));
}

float rmsOfLastQuarter (const juce::AudioBuffer<float>& buffer)
{
    const auto start = buffer.getNumSamples() * 3 / 4;
    float sum = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        sum += juce::square (buffer.getRMSLevel (c, start, buffer.getNumSamples() - start));
    return std::sqrt (sum / (float)buffer.getNumChannels());
}

// What a host does between saving, restoring and showing the view, and what must come out of it. Each
// row is a fault seen in real hosts: lost values on a quick save, a model that ignores a restored state,
// an output level moved by opening the editor, and junk in a state kept for good.
TEST_F (Vst3Host, StateAndSoundAgreeThroughTheHostInterface)
{
    // Every parameter but TypeP1 away from its default, the model named alike by type, OverDrive and "Model".
    const std::pair<const char*, float> hostChanges[] = {
        { "Drive", 0.6f },     { "Output Knob", 0.7f }, { "Low Pass", 0.4f },  { "High Pass", 0.05f },
        { "Dry Mix", 0.5f },   { "Model", 1.0f },       { "TypeT", 0.0f },     { "TypeP2", 1.0f },
        { "OverDrive", 0.0f }, { "Link", 0.0f },        { "Input Adj", 0.6f }, { "Output Adj", 0.45f },
    };

    // Each run is a void function of its own, so a failed ASSERT leaves that row and the remaining
    // rows still run.
    struct Row
    {
        const char* name;
        std::function<void()> run;
    };

    const Row rows[] = {
        { "a save right after the host's changes holds every one of them",
          [&]
          {
              auto first = createInstance(), second = createInstance();
              ASSERT_TRUE (first != nullptr && second != nullptr);
              auto parameters = parametersByName (*first);
              for (const auto& [name, value] : hostChanges)
                  parameters[name]->setValueNotifyingHost (value);

              // No message loop runs between the changes and this save, so a value still waiting
              // to be passed on there would be missing from the state.
              juce::MemoryBlock state;
              first->getStateInformation (state);
              second->setStateInformation (state.getData(), (int)state.getSize());
              // The result is not checked here: the count below reports how many values differ,
              // which says more than a timeout.
              runMessageLoopUntil ([&] { return sameValues (*first, *second); });

              int lost = 0;
              // Compared with the values that were sent, not with the first instance, which could
              // itself have lost one.
              auto restored = parametersByName (*second);
              for (const auto& [name, value] : hostChanges)
                  lost += std::abs (restored[name]->getValue() - value) > 1e-6f ? 1 : 0;
              std::cout << "[measure] VST3: values lost by a save with no message-loop time: " << lost << " of "
                        << std::size (hostChanges) << std::endl;
              EXPECT_EQ (lost, 0);
          } },

        { "a state restored after the first block plays its own model",
          [&]
          {
              const auto restored = blobOf (pluginTree ({ { "typeTbutton", 0.0 },
                                                          { "typeP2button", 1.0 },
                                                          { "overDriveButton", 0.0 },
                                                          { "modelKnob", 5.0 } }));

              // One instance has already played when the state arrives, the other has not. The
              // second is the reference for how the restored state should sound.
              auto playing = createInstance(), fresh = createInstance();
              ASSERT_TRUE (playing != nullptr && fresh != nullptr);
              render (*playing); // its first block loads the model "Model" names: T
              for (auto* instance : { playing.get(), fresh.get() })
              {
                  // Each instance receives the same plug-in blob inside its own host state, so the
                  // wrapper data matches the instance it goes to.
                  const auto state = HostState::withPluginBlob (*instance, restored);
                  instance->setStateInformation (state.getData(), (int)state.getSize());
              }
              ASSERT_TRUE (runMessageLoopUntil ([&] { return sameValues (*playing, *fresh); }));
              runMessageLoop (200); // the model is loaded on the message thread

              const auto afterRestore = render (*playing), reopened = render (*fresh);
              // Positive when the instance that had already played comes out louder than the
              // reference.
              const auto jump = decibels (rmsOfLastQuarter (afterRestore)) - decibels (rmsOfLastQuarter (reopened));
              // A level match alone could hide a different model of equal loudness, so the largest
              // sample difference over the same last quarter is taken as well.
              float difference = 0.0f;
              for (int c = 0; c < reopened.getNumChannels(); ++c)
                  for (int i = reopened.getNumSamples() * 3 / 4; i < reopened.getNumSamples(); ++i)
                      difference =
                          juce::jmax (difference, std::abs (afterRestore.getSample (c, i) - reopened.getSample (c, i)));
              std::cout << "[measure] VST3: restored after the first block vs restored before it: level " << jump
                        << " dB, largest sample difference " << difference << std::endl;
              // 0.1 dB is a level change of about 1.2 percent. The sample limit comes to 0.002 for
              // two channels; it is looser than in expectSameAudio because one instance carries a
              // playing history the other lacks.
              EXPECT_LT (std::abs (jump), 0.1);
              EXPECT_LT (difference, 1.0e-3f * qmhost::numChannels);
          } },

        { "opening the editor leaves the output where it was",
          [&]
          {
              ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
                  << "needs a display: run under xvfb-run";
              auto instance = createInstance();
              ASSERT_NE (instance, nullptr);
              auto* output = parametersByName (*instance)["Output Knob"];
              // Read before the editor exists, so whatever its controls send back while being set
              // up shows as a difference.
              const auto before = output->getValue();

              std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
              ASSERT_NE (editor, nullptr);
              runMessageLoop (300); // the wrapper's echo arrives through the message loop
              const auto after = output->getValue();
              // The processor has to drop its pointer to the editor before the editor is
              // destroyed.
              instance->editorBeingDeleted (editor.get());
              editor.reset();

              std::cout << "[measure] VST3: Output before and after opening the editor: " << before * 0.5f << " -> "
                        << after * 0.5f << std::endl;
              // Exact equality is meant: a value that nobody writes does not even change by
              // rounding.
              EXPECT_EQ (after, before);
          } },

        { "junk in a restored state is not kept",
          [&]
          {
              auto instance = createInstance();
              ASSERT_NE (instance, nullptr);
              juce::MemoryBlock state;
              instance->getStateInformation (state);
              // Just the plug-in's blob is measured, so the size of the wrapper's trailer does not
              // enter the comparison.
              const auto cleanSize = HostState::pluginBlobOf (state).getSize();

              auto junk = pluginTree ({});
              // Two kinds of junk: one property of 10485760 bytes on the root, and 100000
              // parameter nodes whose IDs the plug-in does not have.
              juce::MemoryBlock tenMegabytes (10 * 1024 * 1024, true);
              junk.setProperty ("junk", tenMegabytes, nullptr);
              for (int i = 0; i < 100000; ++i)
                  junk.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "junk" + juce::String (i), nullptr),
                                    nullptr);
              const auto junkState = HostState::withPluginBlob (*instance, blobOf (junk));
              instance->setStateInformation (junkState.getData(), (int)junkState.getSize());
              instance->getStateInformation (state);
              const auto afterSize = HostState::pluginBlobOf (state).getSize();

              std::cout << "[measure] VST3: plug-in blob of " << cleanSize << " bytes, after a restore of "
                        << blobOf (junk).getSize() << " bytes of junk: " << afterSize << " bytes" << std::endl;
              // The size has to return exactly to that of the untouched instance, so even one
              // surviving junk node would show.
              EXPECT_EQ (afterSize, cleanSize);
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        row.run();
    }
}

// Renders the same input and settings once through the VST3 bundle and once through the processor
// compiled into the helper program, then compares the two outputs.
TEST_F (Vst3Host, SoundsExactlyLikeTheProcessorRunInProcess)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    applyRenderSettings (*instance);
    const auto hosted = render (*instance);

    const auto outputFile =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("in-process.raw");
    juce::ChildProcess renderer;
    // With a single argument the helper applies renderSettings, renders at the same block size and
    // writes raw floats.
    ASSERT_TRUE (renderer.start (juce::StringArray{ inProcessRenderer.getFullPathName(), outputFile.getFullPathName() },
                                 juce::ChildProcess::wantStdErr));
    // Reads until the helper closes its output, so it cannot block on a full pipe; the exit code
    // is asked for after that.
    renderer.readAllProcessOutput();
    ASSERT_TRUE (renderer.waitForProcessToFinish (60000));
    ASSERT_EQ (renderer.getExitCode(), 0u);

    juce::MemoryBlock raw;
    ASSERT_TRUE (outputFile.loadFileAsData (raw));
    const int total = qmhost::blockSize * qmhost::numBlocks;
    // The raw file has no header, so its size is the check on its layout: 2 channels of 20480
    // floats make 163840 bytes.
    ASSERT_EQ (raw.getSize(), sizeof (float) * (size_t)(total * qmhost::numChannels));

    juce::AudioBuffer<float> inProcess (qmhost::numChannels, total);
    for (int c = 0; c < qmhost::numChannels; ++c)
        inProcess.copyFrom (c, 0, static_cast<const float*> (raw.getData()) + c * total, total);

    expectSameAudio (hosted, inProcess);
}
} // namespace

int main (int argc, char** argv)
{
    // A private HOME: the plug-in writes its preset folder under the documents folder.
    return qmtest::runAllTestsInPrivateHome (argc, argv, "quillmere-host-test");
}
