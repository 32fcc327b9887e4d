// processBlock on stereo 48 kHz blocks with a model loaded, against two bare RT_LSTM::process calls on
// the same block: everything around the two models should cost little. Reported per block size as a
// real-time factor (seconds of audio per second of processing) and as the ratio of the two times.
#include "PluginProcessor.h"
#include "PrivateHome.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
std::map<int, double> bareModelNanosecondsPerBlock;

juce::AudioBuffer<float> testInput (int numSamples)
{
    juce::AudioBuffer<float> input (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            input.setSample (c, i, 0.3f * std::sin (0.013f * (float)i * (1.0f + 0.5f * (float)c)));
    return input;
}

OstemarAudioProcessor& processorFor (int numSamples)
{
    static std::map<int, std::unique_ptr<OstemarAudioProcessor>> processors;
    auto& p = processors[numSamples];
    if (p == nullptr)
    {
        p = std::make_unique<OstemarAudioProcessor>();
        p->setRateAndBufferSizeDetails (sampleRate, numSamples);
        p->prepareToPlay (sampleRate, numSamples);
        auto warmUp = testInput (numSamples);
        juce::MidiBuffer midi;
        for (int b = 0; b < 8; ++b) // loads the model and finishes the fade-in
            p->processBlock (warmUp, midi);
    }
    return *p;
}

void setRealTimeFactor (benchmark::State& state, int numSamples)
{
    state.counters["realtime_factor"] =
        benchmark::Counter ((double)numSamples / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TwoBareModels (benchmark::State& state)
{
    const auto numSamples = (int)state.range (0);
    auto& processor = processorFor (numSamples);
    RT_LSTM left = processor.modelL, right = processor.modelR;
    const auto input = testInput (numSamples);
    juce::AudioBuffer<float> buffer (2, numSamples);

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        left.process (buffer.getReadPointer (0), buffer.getWritePointer (0), numSamples);
        right.process (buffer.getReadPointer (1), buffer.getWritePointer (1), numSamples);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    bareModelNanosecondsPerBlock[numSamples] = elapsed.count() / (double)state.iterations();
    setRealTimeFactor (state, numSamples);
}

void BM_ProcessBlock (benchmark::State& state)
{
    const auto numSamples = (int)state.range (0);
    auto& processor = processorFor (numSamples);
    const auto input = testInput (numSamples);
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::MidiBuffer midi;

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    setRealTimeFactor (state, numSamples);

    if (const auto bare = bareModelNanosecondsPerBlock.find (numSamples); bare != bareModelNanosecondsPerBlock.end())
        state.counters["ratio_to_two_models"] = elapsed.count() / (double)state.iterations() / bare->second;
}

// The bare models first, so each processBlock run can report its ratio to them.
BENCHMARK (BM_TwoBareModels)->Arg (64)->Arg (512)->Arg (2048);
BENCHMARK (BM_ProcessBlock)->Arg (64)->Arg (512)->Arg (2048);
} // namespace

int main (int argc, char** argv)
{
    // The processor writes its preset folder under the documents folder: keep the real one untouched.
    const auto home = qmtest::makePrivateHome ("quillmere-bench");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    juce::File (home).deleteRecursively();
    return result;
}
