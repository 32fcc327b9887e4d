#include "PluginProcessor.h"
#include "PluginEditor.h"

#include "BinaryData.h"
#include "ModelFollower.h"
#include "RestoredStatePruner.h"
#include "StateBlobReader.h"

#include <cmath>
#include <iostream>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <cstdlib>
#include <string>
#endif

namespace
{
namespace ParameterIds
{
const juce::String output ("outputKnob");
const juce::String drive ("driveKnob");
const juce::String inputTrim ("intrimKnob");
const juce::String outputTrim ("outtrimKnob");
const juce::String dryMix ("drymixKnob");
const juce::String lowPass ("lpKnob");
const juce::String highPass ("hpKnob");
const juce::String model ("modelKnob");
const juce::String overDrive ("overDriveButton");
const juce::String typeT ("typeTbutton");
const juce::String typeP1 ("typeP1button");
const juce::String typeP2 ("typeP2button");
const juce::String link ("linkOnOfFButton");
} // namespace ParameterIds

struct EmbeddedModel
{
    const char* data;
    int size;
    const char* fileName;
};

// In modelIndex order.
const EmbeddedModel embeddedModels[] = {
    { BinaryData::temp_binary_data_21, BinaryData::temp_binary_data_21Size, "json1.json" },
    { BinaryData::temp_binary_data_23, BinaryData::temp_binary_data_23Size, "json2.json" },
    { BinaryData::temp_binary_data_24, BinaryData::temp_binary_data_24Size, "json3.json" },
    { BinaryData::temp_binary_data_25, BinaryData::temp_binary_data_25Size, "json4.json" },
    { BinaryData::temp_binary_data_26, BinaryData::temp_binary_data_26Size, "json5.json" },
    { BinaryData::temp_binary_data_27, BinaryData::temp_binary_data_27Size, "json6.json" },
};

// Level compensation per model type and OverDrive switch; the first matching row wins.
struct TypeGainOffset
{
    int type; // 0 T, 1 P1, 2 P2
    bool overDriveOff;
    float offsetDb;
};

constexpr TypeGainOffset typeGainOffsets[] = {
    { 0, false, 7.0f }, { 1, false, 14.0f }, { 2, false, 2.0f },
    { 0, true, 17.0f }, { 1, true, 12.0f },  { 2, true, 17.0f },
};

constexpr double gainRampSeconds = 0.02;
constexpr float dcBlockerCutoffHz = 35.0f;
constexpr float preparedHighPassHz = 20.0f;
constexpr float preparedLowPassHz = 20000.0f;
constexpr float constructionHighPassHz = 20.0f;
constexpr float constructionLowPassHz = 15000.0f;
constexpr double constructionSampleRate = 44100.0;
constexpr float conditionedModelGain = 1.5f;
constexpr float driveGainScale = 2.5f;

// A new folder with a unique name under the temporary folder, readable and writable by this user
// only, that did not exist before: nobody else can have planted or linked files in it.
juce::File createPrivateModelFolder()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
#if JUCE_WINDOWS
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = temp.getChildFile ("QuillMere-models-" + juce::Uuid().toString());
        if (::CreateDirectoryW (candidate.getFullPathName().toWideCharPointer(), nullptr))
            return candidate;
    }
    return {};
#else
    std::string pattern = temp.getChildFile ("QuillMere-models-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::String (pattern));
#endif
}

bool isOn (const std::atomic<float>* parameter) noexcept
{
    return parameter->load() != 0.0f;
}

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id, const juce::String& name,
                                                               float start, float end, float interval,
                                                               float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID (id, 0), name, juce::NormalisableRange<float> (start, end, interval), defaultValue, id,
        juce::AudioProcessorParameter::genericParameter);
}

std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::String& id, const juce::String& name,
                                                             bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID (id, 0), name, defaultValue, id);
}

// A "value" that is not a number cannot be snapped or clamped into a range; it would put NaN into the
// gains and filter states for good. Such a value counts as missing, which restores the default.
// An "id" that is not a number names no parameter, and would only be turned into text (undefined
// for NaN) by the parameter tree: it is dropped too.
void dropPropertiesThatAreNotNumbers (juce::ValueTree& state)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    for (auto child : state)
    {
        if (child.hasProperty (valueProperty) && std::isnan ((float)child.getProperty (valueProperty)))
            child.removeProperty (valueProperty, nullptr);

        const auto& id = child.getProperty (idProperty);
        if (id.isDouble() && std::isnan ((double)id))
            child.removeProperty (idProperty, nullptr);
    }
}
} // namespace

OstemarAudioProcessor::OstemarAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    highPassL.coefficients =
        juce::dsp::IIR::Coefficients<float>::makeFirstOrderHighPass (constructionSampleRate, constructionHighPassHz);
    highPassR.coefficients =
        juce::dsp::IIR::Coefficients<float>::makeFirstOrderHighPass (constructionSampleRate, constructionHighPassHz);
    lowPassL.coefficients =
        juce::dsp::IIR::Coefficients<float>::makeFirstOrderLowPass (constructionSampleRate, constructionLowPassHz);
    lowPassR.coefficients =
        juce::dsp::IIR::Coefficients<float>::makeFirstOrderLowPass (constructionSampleRate, constructionLowPassHz);

    // Sizes each filter's state for its order now, so no block ever has to.
    for (auto* filter : { &highPassL, &highPassR, &lowPassL, &lowPassR })
        filter->reset();

    suspendProcessing (true);
    writeModelFiles();
    suspendProcessing (false);

    apvts = std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, juce::Identifier ("QuillMere"),
                                                                  generateLayout());
    cacheParameterPointers();

    presetManager =
        std::make_unique<ProcessorPresetManager> (*this, apvts.get(),
                                                  juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                                      .getChildFile ("Halvorsand/Presets/QuillMere/"),
                                                  ".qvk");

    modelFollower = std::make_unique<ModelFollower> (*this);
}

OstemarAudioProcessor::~OstemarAudioProcessor()
{
    modelFollower.reset();
    removeModelFiles();
}

void OstemarAudioProcessor::writeModelFiles()
{
    modelFolder = createPrivateModelFolder();

    for (const auto& model : embeddedModels)
    {
        if (modelFolder == juce::File())
        {
            modelFiles.emplace_back();
            continue;
        }

        const auto file = modelFolder.getChildFile (model.fileName);
        modelFiles.push_back (file);

        juce::FileOutputStream stream (file);

        if (! stream.openedOk())
            continue;

        // Written anew: never appended to whatever might be there.
        stream.setPosition (0);
        stream.truncate();
        stream.write (model.data, (size_t)model.size);
        stream.flush();
    }
}

void OstemarAudioProcessor::removeModelFiles()
{
    for (const auto& file : modelFiles)
    {
        if (file.deleteFile())
            std::cerr << "Deleted file: " << file.getFullPathName() << std::endl;
        else
            std::cerr << "Failed to delete file: " << file.getFullPathName() << std::endl;
    }

    if (modelFolder != juce::File())
        modelFolder.deleteFile();
}

void OstemarAudioProcessor::cacheParameterPointers()
{
    outputParameter = apvts->getRawParameterValue (ParameterIds::output);
    driveParameter = apvts->getRawParameterValue (ParameterIds::drive);
    inputTrimParameter = apvts->getRawParameterValue (ParameterIds::inputTrim);
    outputTrimParameter = apvts->getRawParameterValue (ParameterIds::outputTrim);
    dryMixParameter = apvts->getRawParameterValue (ParameterIds::dryMix);
    lowPassParameter = apvts->getRawParameterValue (ParameterIds::lowPass);
    highPassParameter = apvts->getRawParameterValue (ParameterIds::highPass);
    modelParameter = apvts->getRawParameterValue (ParameterIds::model);
    overDriveParameter = apvts->getRawParameterValue (ParameterIds::overDrive);
    typeTParameter = apvts->getRawParameterValue (ParameterIds::typeT);
    typeP1Parameter = apvts->getRawParameterValue (ParameterIds::typeP1);
    typeP2Parameter = apvts->getRawParameterValue (ParameterIds::typeP2);
}

juce::AudioProcessorValueTreeState::ParameterLayout OstemarAudioProcessor::generateLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeFloatParameter (ParameterIds::output, "Output Knob", 0.0f, 0.5f, 0.0001f, 0.4f));
    layout.add (makeFloatParameter (ParameterIds::drive, "Drive", 0.0f, 0.5f, 0.0001f, 0.0531f));
    layout.add (makeFloatParameter (ParameterIds::inputTrim, "Input Adj", -12.0f, 12.0f, 0.1f, 0.0f));
    layout.add (makeFloatParameter (ParameterIds::outputTrim, "Output Adj", -12.0f, 12.0f, 0.1f, 0.0f));
    layout.add (makeFloatParameter (ParameterIds::dryMix, "Dry Mix", -100.0f, 12.0f, 0.1f, -100.0f));
    layout.add (makeFloatParameter (ParameterIds::lowPass, "Low Pass", 2000.0f, 20000.0f, 0.1f, 20000.0f));
    layout.add (makeFloatParameter (ParameterIds::highPass, "High Pass", 20.0f, 2000.0f, 0.1f, 20.0f));
    layout.add (makeFloatParameter (ParameterIds::model, "Model", 0.0f, 5.0f, 1.0f, 0.0f));
    layout.add (makeBoolParameter (ParameterIds::overDrive, "OverDrive", true));
    layout.add (makeBoolParameter (ParameterIds::typeT, "TypeT", true));
    layout.add (makeBoolParameter (ParameterIds::typeP1, "TypeP1", false));
    layout.add (makeBoolParameter (ParameterIds::typeP2, "TypeP2", false));
    layout.add (makeBoolParameter (ParameterIds::link, "Link", true));
    return layout;
}

const juce::String OstemarAudioProcessor::getName() const
{
    return "QuillMere";
}

double OstemarAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool OstemarAudioProcessor::acceptsMidi() const
{
    return false;
}

bool OstemarAudioProcessor::producesMidi() const
{
    return false;
}

bool OstemarAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* OstemarAudioProcessor::createEditor()
{
    return new OstemarAudioProcessorEditor (*this);
}

bool OstemarAudioProcessor::hasEditor() const
{
    return true;
}

int OstemarAudioProcessor::getNumPrograms()
{
    return 1;
}

int OstemarAudioProcessor::getCurrentProgram()
{
    return 0;
}

void OstemarAudioProcessor::setCurrentProgram (int) {}

const juce::String OstemarAudioProcessor::getProgramName (int)
{
    return {};
}

void OstemarAudioProcessor::changeProgramName (int, const juce::String&) {}

bool OstemarAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void OstemarAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The tree catches up with parameter changes only on its timer; copyState flushes them first, under
    // the tree's lock, so a save on any thread holds the values in use right now.
    const auto state = apvts->copyState();
    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
}

void OstemarAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto tree = StateBlobReader::read (data, (size_t)sizeInBytes);

    if (! tree.isValid())
        return;

    tree = RestoredStatePruner::prune (tree, parameterIds(), apvts->state.getType(),
                                       { presetManager->currentPresetId, presetManager->presetModifiedId });
    dropPropertiesThatAreNotNumbers (tree);
    keepParametersTheStateDoesNotName (tree);
    apvts->replaceState (tree);
}

juce::StringArray OstemarAudioProcessor::parameterIds() const
{
    juce::StringArray ids;

    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ids.add (ranged->paramID);

    return ids;
}

void OstemarAudioProcessor::keepParametersTheStateDoesNotName (juce::ValueTree& state) const
{
    // The parameter tree would set such a parameter to its default; a state that leaves a parameter
    // out keeps it as it is, so it gets a node holding its present value, in code-point order of IDs.
    static const juce::Identifier idProperty ("id"), valueProperty ("value");
    juce::StringArray unnamed;

    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! state.getChildWithProperty (idProperty, ranged->paramID).isValid())
                unnamed.add (ranged->paramID);

    unnamed.sort (false);

    for (const auto& id : unnamed)
    {
        juce::ValueTree node ("PARAM");
        node.setProperty (idProperty, id, nullptr);
        node.setProperty (valueProperty, apvts->getRawParameterValue (id)->load(), nullptr);
        state.appendChild (node, nullptr);
    }
}

float OstemarAudioProcessor::limitCutoff (float cutoffHz, double sampleRate) noexcept
{
    return juce::jmin (cutoffHz, maximumCutoffShareOfRate * (float)sampleRate);
}

void OstemarAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    *dcBlocker.state = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, dcBlockerCutoffHz);
    dcBlocker.prepare ({ sampleRate, (juce::uint32)juce::jmax (1, samplesPerBlock), 2 });

    modelL.reset();
    modelR.reset();

    for (auto* filter : { &highPassL, &highPassR, &lowPassL, &lowPassR })
        filter->reset();

    if (levelDetector == nullptr)
        levelDetector = std::make_unique<PeakLevelDetector> ((float)sampleRate);
    else
        levelDetector->setSampleRate ((float)sampleRate);

    const juce::dsp::ProcessSpec gainSpec{ sampleRate, (juce::uint32)juce::jmax (1, samplesPerBlock), 2 };

    for (auto* stage : { &inputGain, &outputGain, &dryGain })
    {
        stage->prepare (gainSpec);
        stage->setRampDurationSeconds (gainRampSeconds);
    }

    *highPassL.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderHighPass (
        sampleRate, limitCutoff (preparedHighPassHz, sampleRate));
    *highPassR.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderHighPass (
        sampleRate, limitCutoff (preparedHighPassHz, sampleRate));
    *lowPassL.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderLowPass (
        sampleRate, limitCutoff (preparedLowPassHz, sampleRate));
    *lowPassR.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderLowPass (
        sampleRate, limitCutoff (preparedLowPassHz, sampleRate));

    const auto channels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    dryBuffer.setSize (channels, juce::jmax (1, samplesPerBlock), false, true, false);

    // The wrappers announce the rate through setRateAndBufferSizeDetails first; keeping the rate
    // prepareToPlay was given makes the chain independent of whether a caller did.
    preparedSampleRate = sampleRate;
    isPrepared = true;
}

void OstemarAudioProcessor::releaseResources()
{
    isPrepared = false;
}

OstemarAudioProcessor::BlockParameters OstemarAudioProcessor::readParameters() const noexcept
{
    BlockParameters p;
    p.inputTrimDb = inputTrimParameter->load();
    p.highPassHz = highPassParameter->load();
    p.drive = driveParameter->load();
    p.output = outputParameter->load();
    p.lowPassHz = lowPassParameter->load();
    p.dryMixDb = dryMixParameter->load();
    p.outputTrimDb = outputTrimParameter->load();
    p.modelIndex = modelParameter->load();
    p.typeT = isOn (typeTParameter);
    p.typeP1 = isOn (typeP1Parameter);
    p.typeP2 = isOn (typeP2Parameter);
    p.overDriveOff = isOn (overDriveParameter);
    return p;
}

void OstemarAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (! isPrepared)
        return;

    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    const auto lastChannelToClear = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto channel = getTotalNumInputChannels(); channel < lastChannelToClear; ++channel)
        buffer.clear (channel, 0, numSamples);

    const auto parameters = readParameters();

    if (! firstBlockLoaded)
    {
        loadFirstModel (parameters.modelIndex);
        firstBlockLoaded = true;
    }

    const auto numChannels = buffer.getNumChannels();
    dryBuffer.setSize (numChannels, numSamples, false, false, true);

    for (int channel = 0; channel < numChannels; ++channel)
        dryBuffer.copyFrom (channel, 0, buffer, channel, 0, numSamples);

    inputGain.setGainDecibels (parameters.inputTrimDb);
    setFilterCutoffs (parameters.highPassHz, parameters.lowPassHz);
    setTypeCompensation (parameters);

    applyGainStage (inputGain, buffer);

    applyFirstOrderFilters (buffer, highPassL, highPassR);

    if (isModelLoaded)
        applyModels (buffer, parameters);

    if (numChannels > 0)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto filtered = block.getSubsetChannelBlock (0, (size_t)juce::jmin (2, numChannels));
        dcBlocker.process (juce::dsp::ProcessContextReplacing<float> (filtered));
    }

    applyMasterGainOrFade (buffer, parameters.output);

    applyFirstOrderFilters (buffer, lowPassL, lowPassR);

    addDrySignal (buffer);
    applyGainStage (outputGain, buffer);
    updateMeter (buffer);
}

void OstemarAudioProcessor::applyFirstOrderFilters (juce::AudioBuffer<float>& buffer,
                                                    juce::dsp::IIR::Filter<float>& left,
                                                    juce::dsp::IIR::Filter<float>& right)
{
    const auto numChannels = buffer.getNumChannels();

    if (numChannels == 0)
        return;

    // Write pointers taken here, after any clearing: taking them marks the buffer as holding signal,
    // so a filter tail rung out of silence is kept when the dry copy is added.
    auto* leftSamples = buffer.getWritePointer (0);
    auto* rightSamples = getTotalNumOutputChannels() > 1 && numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        leftSamples[i] = left.processSample (leftSamples[i]);

        if (rightSamples != nullptr)
            rightSamples[i] = right.processSample (rightSamples[i]);
    }
}

void OstemarAudioProcessor::loadFirstModel (float modelIndex)
{
    // Truncation toward zero; NaN and anything past the list load nothing.
    if (modelIndex >= 0.0f && modelIndex < (float)modelFiles.size())
        loadConfig (modelFiles[(size_t)modelIndex]);
}

void OstemarAudioProcessor::setFilterCutoffs (float highPassHz, float lowPassHz)
{
    // The coefficient objects are rewritten in place: same values as fresh ones, no allocation.
    const auto rate = preparedSampleRate;
    const auto highPass =
        juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderHighPass (rate, limitCutoff (highPassHz, rate));
    const auto lowPass =
        juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderLowPass (rate, limitCutoff (lowPassHz, rate));

    *highPassL.coefficients = highPass;
    *highPassR.coefficients = highPass;
    *lowPassL.coefficients = lowPass;
    *lowPassR.coefficients = lowPass;
}

void OstemarAudioProcessor::setTypeCompensation (const BlockParameters& parameters)
{
    const bool typeOn[] = { parameters.typeT, parameters.typeP1, parameters.typeP2 };

    for (const auto& row : typeGainOffsets)
    {
        if (typeOn[row.type] && row.overDriveOff == parameters.overDriveOff)
        {
            outputGain.setGainDecibels (parameters.outputTrimDb + row.offsetDb);
            dryGain.setGainDecibels (parameters.dryMixDb - row.offsetDb);
            return;
        }
    }

    // No type selected: the dry copy passes at unity and the output trim keeps its last target.
    dryGain.setGainLinear (1.0f);
}

void OstemarAudioProcessor::applyModels (juce::AudioBuffer<float>& buffer, const BlockParameters& parameters)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (isConditioned)
    {
        buffer.applyGain (conditionedModelGain);

        if (numChannels > 0)
            modelL.process (buffer.getReadPointer (0), parameters.drive, buffer.getWritePointer (0), numSamples);
        if (numChannels > 1)
            modelR.process (buffer.getReadPointer (1), parameters.drive, buffer.getWritePointer (1), numSamples);
        return;
    }

    if (parameters.drive == lastDrive)
    {
        buffer.applyGain (driveGainScale * parameters.drive);
    }
    else
    {
        buffer.applyGainRamp (0, numSamples, driveGainScale * lastDrive, driveGainScale * parameters.drive);
        lastDrive = parameters.drive;
    }

    if (numChannels > 0)
        modelL.process (buffer.getReadPointer (0), buffer.getWritePointer (0), numSamples);
    if (numChannels > 1)
        modelR.process (buffer.getReadPointer (1), buffer.getWritePointer (1), numSamples);
}

void OstemarAudioProcessor::applyMasterGainOrFade (juce::AudioBuffer<float>& buffer, float output)
{
    const auto numSamples = buffer.getNumSamples();

    if (fadeInBlocks > 0)
    {
        if (fadeInBlocks >= 3)
            buffer.clear();
        else if (fadeInBlocks == 2)
            buffer.applyGainRamp (0, numSamples, 0.0f, 0.5f * output);
        else
            buffer.applyGainRamp (0, numSamples, 0.5f * output, output);

        --fadeInBlocks;
    }
    else if (output == lastOutput)
    {
        buffer.applyGain (output);
    }
    else
    {
        buffer.applyGainRamp (0, numSamples, lastOutput, output);
    }

    lastOutput = output;
}

void OstemarAudioProcessor::addDrySignal (juce::AudioBuffer<float>& buffer)
{
    applyGainStage (dryGain, dryBuffer);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.addFrom (channel, 0, dryBuffer, channel, 0, buffer.getNumSamples());
}

void OstemarAudioProcessor::updateMeter (const juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
        return;

    const auto* samples = buffer.getReadPointer (0);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto level = samples[i];
        levelDetector->processSample (std::abs ((float)(1.9 * (double)level)));
        meterLevel = levelDetector->processSample (std::abs (level));
    }
}

void OstemarAudioProcessor::applyGainStage (juce::dsp::Gain<float>& stage, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    stage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

bool OstemarAudioProcessor::loadConfig (juce::File modelFile)
{
    requestedModelIndex = indexOfModelFile (modelFile);
    suspendProcessing (true);
    fadeInBlocks = 3;
    const auto loaded = loadModelIntoBothChannels (modelFile);
    suspendProcessing (false);
    return loaded;
}

int OstemarAudioProcessor::indexOfModelFile (const juce::File& modelFile) const noexcept
{
    for (size_t i = 0; i < modelFiles.size(); ++i)
        if (modelFiles[i] == modelFile)
            return (int)i;

    return -1;
}

bool OstemarAudioProcessor::loadModelIntoBothChannels (const juce::File& modelFile)
{
    try
    {
        // Loaded once into a copy, then given to both channels: both change or neither does.
        auto candidate = std::make_unique<RT_LSTM> (modelL);
        candidate->load_json (modelFile.getFullPathName().toRawUTF8());

        modelL = *candidate;
        modelR = *candidate;
        modelL.reset();
        modelR.reset();
        isConditioned = modelL.inputSize != 1;
        isModelLoaded = true;
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OstemarAudioProcessor();
}
