#pragma once

#include <JuceHeader.h>

#include "EditorPictures.h"
#include "ModelFolderLock.h"
#include "PeakLevelDetector.h"
#include "ProcessorPresetManager.h"
#include "RT_LSTM.h"

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class ModelFollower;

class OstemarAudioProcessor : public juce::AudioProcessor
{
public:
    OstemarAudioProcessor();
    ~OstemarAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout generateLayout();

    // Loads one model file into both channel models, all or nothing; false keeps the model in use.
    // An entry of modelFiles loads that model from the weights parsed at construction, whatever became
    // of the file: a copy, without reading a file or allocating, so it may run on the audio thread.
    bool loadConfig (juce::File modelFile);

    // Called after every successful load with the index into modelFiles of the model loaded, or -1 for
    // any other file, on the thread that loaded it (the audio thread for the first block's load).
    std::function<void (int modelIndex)> onModelLoad;

    // The entry of modelFiles last handed to loadConfig, whether or not it loaded; -1 before any.
    std::atomic<int> requestedModelIndex{ -1 };

    // First-order designs turn unstable at or above half the sample rate, which rates below 40 kHz
    // reach with the top of the low-pass range: every first-order cutoff stays at or below this share.
    static constexpr float maximumCutoffShareOfRate = 0.45f;
    static float limitCutoff (float cutoffHz, double sampleRate) noexcept;

    juce::dsp::IIR::Filter<float> highPassL, highPassR;
    juce::dsp::IIR::Filter<float> lowPassL, lowPassR;
    std::vector<juce::File> modelFiles;
    juce::File modelFolder;
    bool isConditioned = false;
    // Blocks a model load fades over: one silent, then two rising halves (see applyMasterGainOrFade).
    static constexpr int fadeInLength = 3;
    int fadeInBlocks = fadeInLength;
    bool isModelLoaded = false;
    std::atomic<float> meterLevel{ 0.0f };
    std::unique_ptr<juce::AudioProcessorValueTreeState> apvts;
    std::unique_ptr<ProcessorPresetManager> presetManager;
    std::unique_ptr<PeakLevelDetector> levelDetector;
    float lastDrive = 0.5f;
    float lastOutput = 0.5f;
    RT_LSTM modelL, modelR;
    juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>> dcBlocker;
    juce::dsp::Gain<float> inputGain, outputGain, dryGain;
    bool firstBlockLoaded = false;
    bool isPrepared = false;

    // Keeps the editor's decoded pictures while any instance lives, so a reopened editor finds them.
    // Never touched by the audio thread.
    juce::SharedResourcePointer<EditorPictures> editorPictures;

private:
    // The parameter values one block works with, each read once.
    struct BlockParameters
    {
        float inputTrimDb = 0, highPassHz = 0, drive = 0, output = 0, lowPassHz = 0, dryMixDb = 0, outputTrimDb = 0,
              modelIndex = 0;
        bool typeT = false, typeP1 = false, typeP2 = false, overDriveOff = false;
    };

    // The six embedded models, parsed once per process.
    struct ParsedModels;
    static const ParsedModels& parsedEmbeddedModels();

    void writeModelFiles();
    void removeModelFiles();
    void cacheParameterPointers();
    void keepParametersTheStateDoesNotName (juce::ValueTree& state) const;
    BlockParameters readParameters() const noexcept;
    void loadFirstModel (float modelIndex);
    int indexOfModelFile (const juce::File& modelFile) const noexcept;
    bool loadModelIntoBothChannels (const juce::File& modelFile);
    bool loadEmbeddedModelIntoBothChannels (int modelIndex) noexcept;
    void startLoadedModel();

    // Hostile input never gets into the chain's state, and any state it still spoils is cleared.
    static int zeroNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept;
    static bool switchOn (const std::atomic<float>* parameter, bool lastOn) noexcept;
    void holdLastFiniteValues (BlockParameters& parameters) noexcept;
    void resetNonFiniteState (juce::AudioBuffer<float>& buffer) noexcept;
    void clearDcBlocker() noexcept;
    void setFilterCutoffs (float highPassHz, float lowPassHz);
    void setTypeCompensation (const BlockParameters& parameters);
    void applyFirstOrderFilters (juce::AudioBuffer<float>& buffer, juce::dsp::IIR::Filter<float>& left,
                                 juce::dsp::IIR::Filter<float>& right);
    float modelInputFactor (float drive) const noexcept;
    void applyModelInputGain (juce::AudioBuffer<float>& buffer, float drive);
    void runModels (juce::AudioBuffer<float>& buffer, float drive);
    bool filtersEveryChannel (const juce::AudioBuffer<float>& buffer) const;
    bool runStagesBeforeModelsInOneLoop (juce::AudioBuffer<float>& buffer, float drive);
    void applyMasterGainOrFade (juce::AudioBuffer<float>& buffer, float output);
    void applyDcBlocker (juce::AudioBuffer<float>& buffer);
    bool runStagesAfterModelsInOneLoop (juce::AudioBuffer<float>& buffer, float output);
    void addDrySignal (juce::AudioBuffer<float>& buffer);
    void updateMeter (const juce::AudioBuffer<float>& buffer);
    static void applyGainStage (juce::dsp::Gain<float>& stage, juce::AudioBuffer<float>& buffer);
    static void setGainDecibels (juce::dsp::Gain<float>& stage, float& setFrom, float decibels);

    // What the filters' coefficients were last computed from in a block; prepareToPlay sets its own and
    // clears this.
    struct CutoffSettings
    {
        double sampleRate = 0.0;
        float highPassHz = 0.0f, lowPassHz = 0.0f;
    };
    CutoffSettings cutoffsSetAt;

    // The decibels each gain stage was last set from (NaN: never, or set otherwise since).
    float inputGainDecibels = std::numeric_limits<float>::quiet_NaN();
    float outputGainDecibels = std::numeric_limits<float>::quiet_NaN();
    float dryGainDecibels = std::numeric_limits<float>::quiet_NaN();

    // The DC blocker's two channel states. dcBlocker holds the shared coefficients; the state is kept
    // here so both channels, and the stages after them, run in one loop. prepareToPlay clears it.
    float dcBlockerState[2][2]{};

    // Grown only when a host sends a longer block than it announced in prepareToPlay.
    juce::AudioBuffer<float> dryBuffer;
    double preparedSampleRate = 44100.0;
    BlockParameters lastFiniteParameters;
    const ParsedModels& parsedModels;
    ModelFolderLock modelFolderLock;

    std::atomic<float>* outputParameter = nullptr;
    std::atomic<float>* driveParameter = nullptr;
    std::atomic<float>* inputTrimParameter = nullptr;
    std::atomic<float>* outputTrimParameter = nullptr;
    std::atomic<float>* dryMixParameter = nullptr;
    std::atomic<float>* lowPassParameter = nullptr;
    std::atomic<float>* highPassParameter = nullptr;
    std::atomic<float>* modelParameter = nullptr;
    std::atomic<float>* overDriveParameter = nullptr;
    std::atomic<float>* typeTParameter = nullptr;
    std::atomic<float>* typeP1Parameter = nullptr;
    std::atomic<float>* typeP2Parameter = nullptr;

    // Last member: it loads models on its own timer and must stop before anything it uses goes.
    std::unique_ptr<ModelFollower> modelFollower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstemarAudioProcessor)
};
