// processBlock on stereo 48 kHz blocks with a model loaded, as a real-time factor (seconds of audio per
// second of processing), and the share of its time spent around the two models: everything but the
// bare two-channel model step should cost little.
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

using Clock = std::chrono::steady_clock;

double nanosecondsOf (Clock::duration d)
{
    return std::chrono::duration<double, std::nano> (d).count();
}

void BM_ProcessBlock (benchmark::State& state)
{
    const auto numSamples = (int)state.range (0);
    auto& processor = processorFor (numSamples);
    const auto input = testInput (numSamples);
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setRealTimeFactor (state, numSamples);
}

// processBlock and the bare two-channel model step it calls, timed alternately on the same block, so
// that a change in the machine's load between the two cannot show up as cost around the models.
void BM_AroundModels (benchmark::State& state)
{
    const auto numSamples = (int)state.range (0);
    auto& processor = processorFor (numSamples);
    // The processor's own models, so both calls read the same weights from the cache.
    auto& left = processor.modelL;
    auto& right = processor.modelR;
    const auto input = testInput (numSamples);
    juce::AudioBuffer<float> bareBuffer (2, numSamples), blockBuffer (2, numSamples);
    juce::MidiBuffer midi;
    double bareNanoseconds = 0.0, blockNanoseconds = 0.0;

    for (auto _ : state)
    {
        bareBuffer.makeCopyOf (input, true);
        blockBuffer.makeCopyOf (input, true);

        const auto bareStart = Clock::now();
        RT_LSTM::processStereo (left, bareBuffer.getReadPointer (0), bareBuffer.getWritePointer (0), right,
                                bareBuffer.getReadPointer (1), bareBuffer.getWritePointer (1), numSamples);
        const auto blockStart = Clock::now();
        processor.processBlock (blockBuffer, midi);
        const auto blockEnd = Clock::now();

        benchmark::DoNotOptimize (bareBuffer.getReadPointer (0));
        benchmark::DoNotOptimize (blockBuffer.getReadPointer (0));
        bareNanoseconds += nanosecondsOf (blockStart - bareStart);
        blockNanoseconds += nanosecondsOf (blockEnd - blockStart);
    }

    state.counters["share_around_models"] = 1.0 - bareNanoseconds / blockNanoseconds;
}

BENCHMARK (BM_ProcessBlock)->Arg (64)->Arg (512)->Arg (2048);
BENCHMARK (BM_AroundModels)->Arg (64)->Arg (512)->Arg (2048);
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
