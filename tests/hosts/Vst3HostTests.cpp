// Loads the built VST3 bundle through the framework's own VST3 hosting and checks what a host sees:
// the parameters, a state round trip through the host interface, and audio equal to the processor's
// in this build run in-process.
#include "HostTestRender.h"
#include "TestProgram.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

namespace
{
const juce::File bundle (QM_VST3_BUNDLE);
const juce::File inProcessRenderer (QM_INPROCESS_RENDER);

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

    static juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance)
    {
        instance.setPlayConfigDetails (qmhost::numChannels, qmhost::numChannels, qmhost::sampleRate, qmhost::blockSize);
        instance.prepareToPlay (qmhost::sampleRate, qmhost::blockSize);

        auto output = qmhost::renderInput ([&] (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
                                           { instance.processBlock (block, midi); });
        instance.releaseResources();
        return output;
    }

    static void applyRenderSettings (juce::AudioPluginInstance& instance)
    {
        auto parameters = parametersByName (instance);
        for (const auto& setting : qmhost::renderSettings())
        {
            ASSERT_EQ (parameters.count (setting.name), 1u) << setting.name;
            parameters[setting.name]->setValueNotifyingHost (setting.normalised);
        }
    }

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
                ASSERT_LE (std::abs (actual.getSample (c, i) - want), 1e-6f * std::abs (want) + 1e-12f)
                    << "channel " << c << " sample " << i;
            }
            loudest = juce::jmax (loudest, expected.getMagnitude (c, 0, expected.getNumSamples()));
        }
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
    EXPECT_EQ (parameters.size(), 13u);

    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE (expected.id);
        ASSERT_EQ (parameters.count (expected.name), 1u);
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[expected.name]);
        ASSERT_NE (hosted, nullptr);
        const auto hostId = (juce::uint32)juce::String (expected.id).hashCode() & 0x7FFFFFFFu;
        EXPECT_EQ (hosted->getParameterID(), juce::String (hostId));
        if (expected.isSwitch)
            EXPECT_EQ (hosted->getNumSteps(), 2); // a VST3 switch is a parameter of one step
    }
    {
    }
}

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

        if (b == 100)
            block.setSample (0, 7, nan);
        if (b == 150)
            drive->setValueNotifyingHost (nan);
        if (b == 160)
            drive->setValueNotifyingHost (0.2f);

        instance->processBlock (block, midi);

        for (int c = 0; c < qmhost::numChannels; ++c)
            for (int i = 0; i < qmhost::blockSize; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (c, i))) << "block " << b << " channel " << c;

        if (b >= 300)
            loudestAfter = juce::jmax (loudestAfter, block.getMagnitude (0, 0, qmhost::blockSize));
    }
    instance->releaseResources();
    EXPECT_GT (loudestAfter, 0.01f);
}

TEST_F (Vst3Host, StateSavedByTheHostRestoresParametersAndSoundInANewInstance)
{
    auto first = createInstance();
    ASSERT_NE (first, nullptr);
    applyRenderSettings (*first);
    runMessageLoop (700); // lets the plug-in copy parameter values into its state

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int)state.getSize());
    runMessageLoop (200);

    auto firstParameters = parametersByName (*first);
    auto secondParameters = parametersByName (*second);
    for (const auto& setting : qmhost::renderSettings())
    {
        SCOPED_TRACE (setting.name);
        EXPECT_NEAR (secondParameters[setting.name]->getValue(), firstParameters[setting.name]->getValue(), 1e-6f);
        EXPECT_NE (secondParameters[setting.name]->getValue(), secondParameters[setting.name]->getDefaultValue());
    }

    expectSameAudio (render (*second), render (*first));
}

TEST_F (Vst3Host, SoundsExactlyLikeTheProcessorRunInProcess)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    applyRenderSettings (*instance);
    const auto hosted = render (*instance);

    const auto outputFile =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("in-process.raw");
    juce::ChildProcess renderer;
    ASSERT_TRUE (renderer.start (juce::StringArray{ inProcessRenderer.getFullPathName(), outputFile.getFullPathName() },
                                 juce::ChildProcess::wantStdErr));
    renderer.readAllProcessOutput();
    ASSERT_TRUE (renderer.waitForProcessToFinish (60000));
    ASSERT_EQ (renderer.getExitCode(), 0u);

    juce::MemoryBlock raw;
    ASSERT_TRUE (outputFile.loadFileAsData (raw));
    const int total = qmhost::blockSize * qmhost::numBlocks;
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
