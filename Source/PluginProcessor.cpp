#include "PluginProcessor.h"
#include "PluginEditor.h"

#include "BinaryData.h"
#include "ModelFollower.h"
#include "ParameterIds.h"
#include "RestoredStatePruner.h"
#include "StateBlobReader.h"
#include "TerminationSignals.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <type_traits>

namespace
{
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

const juce::String modelFolderPrefix ("QuillMere-models-");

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

// Whether no value is NaN or infinite, read from the exponent bits without an early exit: every block
// is checked, so the test runs over whole vectors rather than one sample and one branch at a time.
bool allFinite (const float* values, int count) noexcept
{
    std::uint32_t nonFinite = 0;

    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, values + i, sizeof (bits));
        nonFinite |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
    }

    return nonFinite == 0;
}

// The meter's envelope after one output sample. The strips reach their top frame at 1.0, but the
// master gain stops at 0.5, so a loud output sits near half scale: the first update lifts the envelope
// to 1.9 times the peak, and the second only pulls it back by one release step. A rising signal thus
// shows at about 1.9 times its peak, filling the strip a little above -6 dBFS; a falling one decays
// twice per sample, at half the release time.
inline float meterStep (PeakLevelDetector& detector, float level) noexcept
{
    detector.processSample (std::abs ((float)(1.9 * (double)level)));
    return detector.processSample (std::abs (level));
}

// A first-order filter stepped through a block with its coefficients and state in registers rather
// than through memory per sample. The block's first sample goes through the filter itself, whose state
// only it can read; the state it leaves is recomputed here with the same operations, and the state
// reached is handed back at the end. Per sample, as processSample: y = b0 x + s, then s = b1 x - a1 y.
class FirstOrderRun
{
public:
    explicit FirstOrderRun (juce::dsp::IIR::Filter<float>& filterToRun) noexcept
        : filter (filterToRun)
    {
        const auto* c = filter.coefficients->getRawCoefficients();
        b0 = c[0];
        b1 = c[1];
        a1 = c[2];
    }

    float first (float x) noexcept
    {
        const auto y = filter.processSample (x);
        state = (b1 * x) - (a1 * y);
        return y;
    }

    float next (float x) noexcept
    {
        const auto y = (b0 * x) + state;
        state = (b1 * x) - (a1 * y);
        return y;
    }

    template <typename IsFirstSample>
    float step (float x, IsFirstSample) noexcept
    {
        return IsFirstSample::value ? first (x) : next (x);
    }

    // Only after first(): the filter then holds the state reached.
    void finish() noexcept { filter.reset (state); }

private:
    juce::dsp::IIR::Filter<float>& filter;
    float b0 = 0.0f, b1 = 0.0f, a1 = 0.0f, state = 0.0f;
};

// Calls body with the channel count (1 or 2) as a compile-time constant, so per-channel states stay
// in registers.
template <typename Body>
void withChannelCount (int numChannels, Body&& body)
{
    if (numChannels == 2)
        body (std::integral_constant<int, 2>());
    else
        body (std::integral_constant<int, 1>());
}

// Calls step (i, isFirstSample) for each sample, the first apart (it reads a filter's own state), so
// the loop over the others keeps every state in a register.
template <typename Step>
void forEachSampleFirstApart (int numSamples, Step&& step)
{
    step (0, std::true_type());

    for (int i = 1; i < numSamples; ++i)
        step (i, std::false_type());
}

// The DC blocker's transposed direct form II for one channel, exactly as the framework's block
// processing computes it: y = b0 x + s1, s1 = (b1 x - a1 y) + s2, s2 = b2 x - a2 y, and both states
// snapped to zero at the end of every block (an empty one too).
class DcBlockerRun
{
public:
    DcBlockerRun (const juce::dsp::IIR::Coefficients<float>& coefficients, float (&stateToUse)[2]) noexcept
        : state (stateToUse)
    {
        const auto* c = coefficients.getRawCoefficients();
        b0 = c[0];
        b1 = c[1];
        b2 = c[2];
        a1 = c[3];
        a2 = c[4];
        s1 = state[0];
        s2 = state[1];
    }

    float next (float x) noexcept
    {
        const auto y = (x * b0) + s1;
        s1 = (x * b1) - (y * a1) + s2;
        s2 = (x * b2) - (y * a2);
        return y;
    }

    void finish() noexcept
    {
        juce::dsp::util::snapToZero (s1);
        juce::dsp::util::snapToZero (s2);
        state[0] = s1;
        state[1] = s2;
    }

private:
    float (&state)[2];
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, s1 = 0.0f, s2 = 0.0f;
};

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

struct OstemarAudioProcessor::ParsedModels
{
    // Empty where an embedded text does not load; that model then loads from its file, as any other.
    std::array<std::optional<RT_LSTM>, std::size (embeddedModels)> models;
};

const OstemarAudioProcessor::ParsedModels& OstemarAudioProcessor::parsedEmbeddedModels()
{
    // Parsed by the first instance, on the thread that constructs it; shared read-only by all.
    static const auto parsed = []
    {
        auto set = std::make_unique<ParsedModels>();

        for (size_t i = 0; i < set->models.size(); ++i)
        {
            try
            {
                RT_LSTM model;
                model.load_json_text (embeddedModels[i].data, (size_t)embeddedModels[i].size);
                set->models[i].emplace (model);
            }
            catch (const std::exception&)
            {
            }
        }
        return set;
    }();

    return *parsed;
}

OstemarAudioProcessor::OstemarAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parsedModels (parsedEmbeddedModels())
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
    TerminationSignals::quitOnTerminationAsOnInterrupt();

    apvts = std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, juce::Identifier ("QuillMere"),
                                                                  generateLayout());
    cacheParameterPointers();
    lastFiniteParameters = readParameters();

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
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    ModelFolderLock::removeStrandedFolders (temp, modelFolderPrefix);
    modelFolder = modelFolderLock.createLockedFolder (temp, modelFolderPrefix);

    // Without a folder the entries still name six distinct files, which loadConfig tells apart;
    // nothing is written there and nothing is removed.
    const auto folderForNames =
        modelFolder != juce::File() ? modelFolder : temp.getChildFile (modelFolderPrefix + "unavailable");

    for (const auto& model : embeddedModels)
    {
        const auto file = folderForNames.getChildFile (model.fileName);
        modelFiles.push_back (file);

        if (modelFolder == juce::File())
            continue;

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
    if (modelFolder == juce::File())
        return;

    for (const auto& file : modelFiles)
    {
        if (file.deleteFile())
            std::cerr << "Deleted file: " << file.getFullPathName() << std::endl;
        else
            std::cerr << "Failed to delete file: " << file.getFullPathName() << std::endl;
    }

    modelFolderLock.release();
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
    // The name hosts show for the one program; an empty name fails validators and lists blank.
    return "Untitled";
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

    tree = RestoredStatePruner::prune (tree, juce::StringArray (ParameterIds::all, (int)std::size (ParameterIds::all)),
                                       apvts->state.getType(),
                                       { presetManager->currentPresetId, presetManager->presetModifiedId });
    dropPropertiesThatAreNotNumbers (tree);
    keepParametersTheStateDoesNotName (tree);
    apvts->replaceState (tree);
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

    clearDcBlocker();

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

    cutoffsSetAt = {};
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
    p.typeT = switchOn (typeTParameter, lastFiniteParameters.typeT);
    p.typeP1 = switchOn (typeP1Parameter, lastFiniteParameters.typeP1);
    p.typeP2 = switchOn (typeP2Parameter, lastFiniteParameters.typeP2);
    p.overDriveOff = switchOn (overDriveParameter, lastFiniteParameters.overDriveOff);
    return p;
}

bool OstemarAudioProcessor::switchOn (const std::atomic<float>* parameter, bool lastOn) noexcept
{
    const auto value = parameter->load();
    return std::isfinite (value) ? value != 0.0f : lastOn;
}

void OstemarAudioProcessor::holdLastFiniteValues (BlockParameters& parameters) noexcept
{
    static constexpr float BlockParameters::*values[] = {
        &BlockParameters::inputTrimDb,  &BlockParameters::highPassHz, &BlockParameters::drive,
        &BlockParameters::output,       &BlockParameters::lowPassHz,  &BlockParameters::dryMixDb,
        &BlockParameters::outputTrimDb, &BlockParameters::modelIndex,
    };

    for (auto value : values)
    {
        if (std::isfinite (parameters.*value))
            lastFiniteParameters.*value = parameters.*value;
        else
            parameters.*value = lastFiniteParameters.*value;
    }

    lastFiniteParameters.typeT = parameters.typeT;
    lastFiniteParameters.typeP1 = parameters.typeP1;
    lastFiniteParameters.typeP2 = parameters.typeP2;
    lastFiniteParameters.overDriveOff = parameters.overDriveOff;
}

int OstemarAudioProcessor::zeroNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    int zeroed = 0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        // Read first: a write pointer would mark a cleared buffer as holding signal.
        const auto numSamples = buffer.getNumSamples();

        if (allFinite (buffer.getReadPointer (channel), numSamples))
            continue;

        auto* writable = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            if (! std::isfinite (writable[i]))
            {
                writable[i] = 0.0f;
                ++zeroed;
            }
        }
    }

    return zeroed;
}

namespace
{
template <int numInputs>
bool hasFiniteState (const LstmModel<numInputs>& model) noexcept
{
    constexpr auto size = LstmModel<numInputs>::hiddenSize;
    return allFinite (model.hiddenState, size) && allFinite (model.cellState, size);
}

bool hasFiniteState (const RT_LSTM& model) noexcept
{
    return model.inputSize == 1 ? hasFiniteState (model.oneInputModel) : hasFiniteState (model.twoInputModel);
}
} // namespace

void OstemarAudioProcessor::resetNonFiniteState (juce::AudioBuffer<float>& buffer) noexcept
{
    for (auto* model : { &modelL, &modelR })
        if (! hasFiniteState (*model))
            model->reset();

    // The filters keep their state to themselves; a value they cannot recover from shows in the output.
    if (zeroNonFiniteSamples (buffer) > 0)
    {
        for (auto* filter : { &highPassL, &highPassR, &lowPassL, &lowPassR })
            filter->reset();

        clearDcBlocker();
    }

    if (levelDetector != nullptr && ! std::isfinite (levelDetector->getEnvelope()))
    {
        levelDetector->setSampleRate (levelDetector->getSampleRate());
        meterLevel = 0.0f;
    }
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

    zeroNonFiniteSamples (buffer);

    auto parameters = readParameters();
    holdLastFiniteValues (parameters);

    if (! firstBlockLoaded)
    {
        loadFirstModel (parameters.modelIndex);
        firstBlockLoaded = true;
    }

    const auto numChannels = buffer.getNumChannels();
    dryBuffer.setSize (numChannels, numSamples, false, false, true);

    setGainDecibels (inputGain, inputGainDecibels, parameters.inputTrimDb);
    setFilterCutoffs (parameters.highPassHz, parameters.lowPassHz);
    setTypeCompensation (parameters);

    // The dry copy's gain touches nothing else: applied before the models, it lets the stages on
    // either side of them run as one loop each.
    if (! runStagesBeforeModelsInOneLoop (buffer, parameters.drive))
    {
        for (int channel = 0; channel < numChannels; ++channel)
            dryBuffer.copyFrom (channel, 0, buffer, channel, 0, numSamples);

        applyGainStage (dryGain, dryBuffer);
        applyGainStage (inputGain, buffer);
        applyFirstOrderFilters (buffer, highPassL, highPassR);

        if (isModelLoaded)
            applyModelInputGain (buffer, parameters.drive);
    }

    if (isModelLoaded)
        runModels (buffer, parameters.drive);

    if (! runStagesAfterModelsInOneLoop (buffer, parameters.output))
    {
        applyDcBlocker (buffer);
        applyMasterGainOrFade (buffer, parameters.output);
        applyFirstOrderFilters (buffer, lowPassL, lowPassR);
        addDrySignal (buffer);
        applyGainStage (outputGain, buffer);
        updateMeter (buffer);
    }

    resetNonFiniteState (buffer);
}

// The blocker's coefficients stay in the framework's filter; the two channels' states are ours.
void OstemarAudioProcessor::clearDcBlocker() noexcept
{
    dcBlocker.reset();

    for (auto& channelState : dcBlockerState)
        channelState[0] = channelState[1] = 0.0f;
}

void OstemarAudioProcessor::applyDcBlocker (juce::AudioBuffer<float>& buffer)
{
    const auto channels = juce::jmin (2, buffer.getNumChannels());

    if (channels == 0)
        return;

    float* samples[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };
    DcBlockerRun left (*dcBlocker.state, dcBlockerState[0]);

    if (channels == 1)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[0][i] = left.next (samples[0][i]);

        left.finish();
        return;
    }

    // Both channels in one loop, so their recurrences overlap.
    DcBlockerRun right (*dcBlocker.state, dcBlockerState[1]);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        samples[0][i] = left.next (samples[0][i]);
        samples[1][i] = right.next (samples[1][i]);
    }

    left.finish();
    right.finish();
}

void OstemarAudioProcessor::applyFirstOrderFilters (juce::AudioBuffer<float>& buffer,
                                                    juce::dsp::IIR::Filter<float>& left,
                                                    juce::dsp::IIR::Filter<float>& right)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    if (numChannels == 0)
        return;

    // Write pointers taken here, after any clearing: taking them marks the buffer as holding signal,
    // so a filter tail rung out of silence is kept when the dry copy is added.
    auto* leftSamples = buffer.getWritePointer (0);
    auto* rightSamples = getTotalNumOutputChannels() > 1 && numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    if (numSamples == 0)
        return;

    FirstOrderRun leftRun (left);
    leftSamples[0] = leftRun.first (leftSamples[0]);

    if (rightSamples == nullptr)
    {
        for (int i = 1; i < numSamples; ++i)
            leftSamples[i] = leftRun.next (leftSamples[i]);

        leftRun.finish();
        return;
    }

    // Both channels in one loop, so their recurrences overlap.
    FirstOrderRun rightRun (right);
    rightSamples[0] = rightRun.first (rightSamples[0]);

    for (int i = 1; i < numSamples; ++i)
    {
        leftSamples[i] = leftRun.next (leftSamples[i]);
        rightSamples[i] = rightRun.next (rightSamples[i]);
    }

    leftRun.finish();
    rightRun.finish();
}

bool OstemarAudioProcessor::filtersEveryChannel (const juce::AudioBuffer<float>& buffer) const
{
    const auto numChannels = buffer.getNumChannels();
    return numChannels == 1 || (numChannels == 2 && getTotalNumOutputChannels() > 1);
}

bool OstemarAudioProcessor::runStagesBeforeModelsInOneLoop (juce::AudioBuffer<float>& buffer, float drive)
{
    // The steady case only: one or two channels, each filtered, a model loaded, input and dry gains
    // at rest and a model input gain that neither ramps nor is 0 (the buffer's special case).
    // Anything else runs stage by stage, with the same arithmetic.
    const auto numSamples = buffer.getNumSamples();
    const bool modelGainIsOneFactor = isConditioned || drive == lastDrive;

    if (! filtersEveryChannel (buffer) || numSamples == 0 || ! isModelLoaded || ! modelGainIsOneFactor ||
        modelInputFactor (drive) == 0.0f || inputGain.isSmoothing() || dryGain.isSmoothing() || buffer.hasBeenCleared())
        return false;

    const auto dryFactor = dryGain.getGainLinear();
    const auto inputFactor = inputGain.getGainLinear();
    const auto modelFactor = modelInputFactor (drive);
    juce::dsp::IIR::Filter<float>* highPasses[] = { &highPassL, &highPassR };

    // Per sample and channel as the separate stages compute it: the dry copy times its factor; the
    // input times the input factor, high-passed, times the model input factor.
    withChannelCount (buffer.getNumChannels(),
                      [&] (auto channelCount)
                      {
                          constexpr int channels = decltype (channelCount)::value;
                          float* samples[channels];
                          float* dry[channels];
                          std::optional<FirstOrderRun> highPassRuns[channels];

                          for (int c = 0; c < channels; ++c)
                          {
                              samples[c] = buffer.getWritePointer (c);
                              dry[c] = dryBuffer.getWritePointer (c);
                              highPassRuns[c].emplace (*highPasses[c]);
                          }

                          forEachSampleFirstApart (numSamples,
                                                   [&] (int i, auto isFirstSample)
                                                   {
                                                       for (int c = 0; c < channels; ++c)
                                                       {
                                                           const auto x = samples[c][i];
                                                           dry[c][i] = x * dryFactor;
                                                           samples[c][i] =
                                                               highPassRuns[c]->step (x * inputFactor, isFirstSample) *
                                                               modelFactor;
                                                       }
                                                   });

                          for (auto& run : highPassRuns)
                              run->finish();
                      });

    return true;
}

bool OstemarAudioProcessor::runStagesAfterModelsInOneLoop (juce::AudioBuffer<float>& buffer, float output)
{
    // The steady case only: one or two channels, each filtered, no fade, a master factor that neither
    // ramps nor is 0 or 1 (the buffer's special cases), an output trim at rest and a dry copy that
    // holds signal. Anything else runs stage by stage, with the same arithmetic.
    const auto numSamples = buffer.getNumSamples();
    const bool masterIsOneFactor = fadeInBlocks == 0 && output == lastOutput && output != 0.0f && output != 1.0f;

    if (! filtersEveryChannel (buffer) || numSamples == 0 || ! masterIsOneFactor || outputGain.isSmoothing() ||
        dryBuffer.hasBeenCleared() || buffer.hasBeenCleared())
        return false;

    const auto outputFactor = outputGain.getGainLinear();
    juce::dsp::IIR::Filter<float>* lowPasses[] = { &lowPassL, &lowPassR };
    auto detector = *levelDetector;
    auto envelope = 0.0f;

    // Per sample and channel as the separate stages compute it: DC blocker, times the master factor,
    // low-pass, plus the dry sample, times the output factor; then the meter's two updates from
    // channel 0. The recurrences of all stages overlap.
    withChannelCount (buffer.getNumChannels(),
                      [&] (auto channelCount)
                      {
                          constexpr int channels = decltype (channelCount)::value;
                          float* samples[channels];
                          const float* dry[channels];
                          std::optional<DcBlockerRun> dcRuns[channels];
                          std::optional<FirstOrderRun> lowPassRuns[channels];

                          for (int c = 0; c < channels; ++c)
                          {
                              samples[c] = buffer.getWritePointer (c);
                              dry[c] = dryBuffer.getReadPointer (c);
                              dcRuns[c].emplace (*dcBlocker.state, dcBlockerState[c]);
                              lowPassRuns[c].emplace (*lowPasses[c]);
                          }

                          forEachSampleFirstApart (numSamples,
                                                   [&] (int i, auto isFirstSample)
                                                   {
                                                       for (int c = 0; c < channels; ++c)
                                                       {
                                                           const auto master = dcRuns[c]->next (samples[c][i]) * output;
                                                           const auto filtered =
                                                               lowPassRuns[c]->step (master, isFirstSample);
                                                           samples[c][i] = (filtered + dry[c][i]) * outputFactor;
                                                       }

                                                       envelope = meterStep (detector, samples[0][i]);
                                                   });

                          for (int c = 0; c < channels; ++c)
                          {
                              dcRuns[c]->finish();
                              lowPassRuns[c]->finish();
                          }
                      });

    lastOutput = output;
    *levelDetector = detector;
    meterLevel = envelope;
    return true;
}

void OstemarAudioProcessor::loadFirstModel (float modelIndex)
{
    // Truncation toward zero; NaN and anything past the list load nothing.
    if (modelIndex >= 0.0f && modelIndex < (float)modelFiles.size())
        loadConfig (modelFiles[(size_t)modelIndex]);
}

void OstemarAudioProcessor::setFilterCutoffs (float highPassHz, float lowPassHz)
{
    const auto rate = preparedSampleRate;

    // Unchanged settings give the same coefficients: the tangents are not worth computing again.
    if (rate == cutoffsSetAt.sampleRate && highPassHz == cutoffsSetAt.highPassHz && lowPassHz == cutoffsSetAt.lowPassHz)
        return;

    cutoffsSetAt = { rate, highPassHz, lowPassHz };

    // The coefficient objects are rewritten in place: same values as fresh ones, no allocation.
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
            setGainDecibels (outputGain, outputGainDecibels, parameters.outputTrimDb + row.offsetDb);
            setGainDecibels (dryGain, dryGainDecibels, parameters.dryMixDb - row.offsetDb);
            return;
        }
    }

    // No type selected: the dry copy passes at unity and the output trim keeps its last target.
    dryGain.setGainLinear (1.0f);
    dryGainDecibels = std::numeric_limits<float>::quiet_NaN();
}

float OstemarAudioProcessor::modelInputFactor (float drive) const noexcept
{
    return isConditioned ? conditionedModelGain : driveGainScale * drive;
}

void OstemarAudioProcessor::applyModelInputGain (juce::AudioBuffer<float>& buffer, float drive)
{
    // A conditioned model takes the drive as its second input, at a fixed input gain.
    if (isConditioned || drive == lastDrive)
    {
        buffer.applyGain (modelInputFactor (drive));
        return;
    }

    buffer.applyGainRamp (0, buffer.getNumSamples(), modelInputFactor (lastDrive), modelInputFactor (drive));
    lastDrive = drive;
}

void OstemarAudioProcessor::runModels (juce::AudioBuffer<float>& buffer, float drive)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    // Both channels always hold the same model (loadConfig loads both at once): one shared step.
    if (isConditioned)
    {
        if (numChannels > 1)
            RT_LSTM::processStereo (modelL, buffer.getReadPointer (0), buffer.getWritePointer (0), modelR,
                                    buffer.getReadPointer (1), buffer.getWritePointer (1), drive, numSamples);
        else if (numChannels > 0)
            modelL.process (buffer.getReadPointer (0), drive, buffer.getWritePointer (0), numSamples);
        return;
    }

    if (numChannels > 1)
        RT_LSTM::processStereo (modelL, buffer.getReadPointer (0), buffer.getWritePointer (0), modelR,
                                buffer.getReadPointer (1), buffer.getWritePointer (1), numSamples);
    else if (numChannels > 0)
        modelL.process (buffer.getReadPointer (0), buffer.getWritePointer (0), numSamples);
}

void OstemarAudioProcessor::applyMasterGainOrFade (juce::AudioBuffer<float>& buffer, float output)
{
    const auto numSamples = buffer.getNumSamples();

    // A loaded model starts from a cleared state, and its first block answers the jump from silence
    // with a transient: that block is dropped. The master gain then comes back in two ramps, to half
    // and to full, each over one block, so the new model rises without a click at either end.
    if (fadeInBlocks > 0)
    {
        if (fadeInBlocks >= fadeInLength)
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
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.addFrom (channel, 0, dryBuffer, channel, 0, buffer.getNumSamples());
}

void OstemarAudioProcessor::updateMeter (const juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
        return;

    const auto* samples = buffer.getReadPointer (0);

    // A local copy keeps the envelope in a register; the meter reads the value after the block.
    auto detector = *levelDetector;
    auto envelope = 0.0f;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        envelope = meterStep (detector, samples[i]);
    }

    *levelDetector = detector;
    meterLevel = envelope;
}

void OstemarAudioProcessor::setGainDecibels (juce::dsp::Gain<float>& stage, float& setFrom, float decibels)
{
    // The same value leaves the stage's target as it is: the power is not worth computing again.
    if (decibels == setFrom)
        return;

    stage.setGainDecibels (decibels);
    setFrom = decibels;
}

void OstemarAudioProcessor::applyGainStage (juce::dsp::Gain<float>& stage, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    stage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

bool OstemarAudioProcessor::loadConfig (juce::File modelFile)
{
    const auto modelIndex = indexOfModelFile (modelFile);
    requestedModelIndex = modelIndex;
    suspendProcessing (true);
    fadeInBlocks = fadeInLength;
    const auto loaded = loadEmbeddedModelIntoBothChannels (modelIndex) || loadModelIntoBothChannels (modelFile);
    suspendProcessing (false);

    if (loaded && onModelLoad != nullptr)
        onModelLoad (modelIndex);

    return loaded;
}

int OstemarAudioProcessor::indexOfModelFile (const juce::File& modelFile) const noexcept
{
    for (size_t i = 0; i < modelFiles.size(); ++i)
        if (modelFiles[i] == modelFile)
            return (int)i;

    return -1;
}

bool OstemarAudioProcessor::loadEmbeddedModelIntoBothChannels (int modelIndex) noexcept
{
    if (! juce::isPositiveAndBelow (modelIndex, (int)parsedModels.models.size()))
        return false;

    const auto& parsed = parsedModels.models[(size_t)modelIndex];

    if (! parsed.has_value())
        return false;

    modelL.load_weights (*parsed);
    modelR.load_weights (*parsed);
    startLoadedModel();
    return true;
}

bool OstemarAudioProcessor::loadModelIntoBothChannels (const juce::File& modelFile)
{
    try
    {
        // Loaded once into a copy, then given to both channels: both change or neither does.
        auto candidate = std::make_unique<RT_LSTM> (modelL);
        candidate->load_json (modelFile.getFullPathName().toRawUTF8());

        modelL = *candidate;
        modelR = modelL;
        startLoadedModel();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

void OstemarAudioProcessor::startLoadedModel()
{
    modelL.reset();
    modelR.reset();
    isConditioned = modelL.inputSize != 1;
    isModelLoaded = true;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OstemarAudioProcessor();
}
