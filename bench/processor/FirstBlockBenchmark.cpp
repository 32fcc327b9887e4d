// The first processBlock of a new instance, which loads the model "modelKnob" names, against a steady
// block of the same length: a host that gives the plug-in less time for its first block than for any
// other overruns when this ratio is large. Stereo at 48 kHz; each first block comes from a fresh
// instance, so only the block itself is timed.
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
std::map<int, double> steadyNanosecondsPerBlock;

juce::AudioBuffer<float> firstBlockInput (int numSamples)
{
    juce::AudioBuffer<float> input (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            input.setSample (c, i, 0.3f * std::sin (0.021f * (float)i * (1.0f + 0.5f * (float)c)));
    return input;
}

std::unique_ptr<OstemarAudioProcessor> preparedProcessor (int numSamples)
{
    auto processor = std::make_unique<OstemarAudioProcessor>();
    processor->setRateAndBufferSizeDetails (sampleRate, numSamples);
    processor->prepareToPlay (sampleRate, numSamples);
    return processor;
}

double timeOneBlock (OstemarAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const auto start = std::chrono::steady_clock::now();
    processor.processBlock (buffer, midi);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize (buffer.getReadPointer (0));
    return elapsed.count();
}

void BM_SteadyBlock (benchmark::State& state)
{
    const auto numSamples = (int)state.range (0);
    auto processor = preparedProcessor (numSamples);
    const auto input = firstBlockInput (numSamples);
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int b = 0; b < 8; ++b) // loads the model and finishes the fade-in
    {
        buffer.makeCopyOf (input, true);
        timeOneBlock (*processor, buffer);
    }

    double total = 0.0;
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        const auto seconds = timeOneBlock (*processor, buffer);
        state.SetIterationTime (seconds);
        total += seconds;
    }
    steadyNanosecondsPerBlock[numSamples] = total * 1.0e9 / (double)state.iterations();
}

void BM_FirstBlock (benchmark::State& state)
{
    const auto numSamples = (int)state.range (0);
    const auto input = firstBlockInput (numSamples);
    juce::AudioBuffer<float> buffer (2, numSamples);

    double total = 0.0;
    for (auto _ : state)
    {
        auto processor = preparedProcessor (numSamples);
        buffer.makeCopyOf (input, true);
        const auto seconds = timeOneBlock (*processor, buffer);
        state.SetIterationTime (seconds);
        total += seconds;
    }

    if (const auto steady = steadyNanosecondsPerBlock.find (numSamples); steady != steadyNanosecondsPerBlock.end())
        state.counters["ratio_to_steady"] = total * 1.0e9 / (double)state.iterations() / steady->second;
}

// Steady blocks first, so each first-block run can report its ratio to them. A new instance per
// iteration costs milliseconds, hence the fixed count.
BENCHMARK (BM_SteadyBlock)->Arg (64)->Arg (128)->Arg (512)->UseManualTime();
BENCHMARK (BM_FirstBlock)->Arg (64)->Arg (128)->Arg (512)->UseManualTime()->Iterations (60);
} // namespace
