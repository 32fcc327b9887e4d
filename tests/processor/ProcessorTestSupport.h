/*
 * Supplies the steps from which the processor tests are built: choose a layout, make a repeatable
 * input, render it block by block, then judge the resulting buffer. Signals and model files come
 * from seeded generators, so the same arguments give the same data and outputs can be compared
 * exactly. Renders change the caller's buffer in place. State travels as a plain byte vector, so a
 * blob taken from one processor can be restored into another.
 */
#pragma once

#include "ParameterHelpers.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qmtest
{
// Runs one block the way the plug-in wrappers do: under the callback lock, silence while suspended.
inline void renderBlock (OstemarAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    // Held from the suspension check to the end of the block, so the processor cannot be suspended
    // between the two.
    const juce::ScopedLock lock (processor.getCallbackLock());

    if (processor.isSuspended())
        buffer.clear();
    else
        processor.processBlock (buffer, midi);
}

// Gives input and output the same set; any count other than 1 selects stereo. A refused layout
// throws, so that a test does not go on with the wrong channel count.
inline void useChannels (OstemarAudioProcessor& processor, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        throw std::runtime_error ("layout refused");
}

// A plucked-string-like test signal: decaying harmonics with a little noise, different per channel.
inline juce::AudioBuffer<float> guitarLikeSignal (int channels, int numSamples, double sampleRate, unsigned seed = 1)
{
    juce::AudioBuffer<float> signal (channels, numSamples);
    // One generator serves the channels in turn, so their noise differs. The seed changes only the
    // noise, not the harmonics.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-0.01f, 0.01f);

    for (int c = 0; c < channels; ++c)
    {
        // Channel 0 sounds at 110 Hz and channel 1 at 165 Hz, which makes swapped or merged
        // channels visible.
        const double fundamental = 110.0 * (1.0 + 0.5 * c);
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            // The decay starts again every half second while the sines run on with t, so their
            // phase does not restart.
            const double pluck = std::fmod (t, 0.5);
            double v = 0.0;
            for (int h = 1; h <= 6; ++h)
                v += std::sin (2.0 * juce::MathConstants<double>::pi * fundamental * h * t) / h *
                     std::exp (-pluck * (2.0 + h));
            // The six harmonics weigh 1 + 1/2 + ... + 1/6 = 2.45 at most, so 0.4 * 2.45 plus 0.01
            // of noise stays below 1.
            signal.setSample (c, i, (float)(0.4 * v) + noise (random));
        }
    }
    return signal;
}

// Writes a model file of the given input count with small random weights.
inline void writeRandomModelFile (const juce::File& file, int inputSize, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> weight (-0.3f, 0.3f);

    auto row = [&] (int n)
    {
        juce::String text ("[");
        for (int i = 0; i < n; ++i)
            text << (i > 0 ? ", " : "") << juce::String (weight (random), 7);
        return text + "]";
    };
    auto rows = [&] (int count, int n)
    {
        juce::String text ("[");
        for (int i = 0; i < count; ++i)
            text << (i > 0 ? ", " : "") << row (n);
        return text + "]";
    };

    // An LSTM layer stacks the weights of its four gates, so 40 hidden units need 4 * 40 = 160
    // rows. The input matrix has inputSize columns and the recurrent one 40.
    juce::String json;
    json << "{\"model_data\": {\"input_size\": " << inputSize << ", \"hidden_size\": 40}, \"state_dict\": {"
         << "\"rec.weight_ih_l0\": " << rows (160, inputSize) << ", \"rec.weight_hh_l0\": " << rows (160, 40)
         << ", \"rec.bias_ih_l0\": " << row (160) << ", \"rec.bias_hh_l0\": " << row (160)
         << ", \"lin.weight\": " << rows (1, 40) << ", \"lin.bias\": " << row (1) << "}}";
    file.replaceWithText (json);
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// Exact equality without tolerance. Buffers of different shape are unequal, and a NaN makes the
// result false even against itself.
inline bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

// The largest absolute value over the channels, or 0 for a buffer without channels.
inline float peak (const juce::AudioBuffer<float>& buffer)
{
    float result = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        result = juce::jmax (result, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
    return result;
}

inline juce::File sourceDir()
{
    // QM_SOURCE_DIR has to be defined by the build as the path of the source tree.
    return juce::File (QM_SOURCE_DIR);
}

// The six embedded model texts in modelIndex order, as kept under Resources/.
inline std::vector<juce::File> embeddedModelSources()
{
    const auto models = sourceDir().getChildFile ("Resources/models");
    // The order is what counts: tests match these by index with modelFiles, so index 4 is
    // p1_overdrive.json.
    return { models.getChildFile ("t.json"),
             models.getChildFile ("p1.json"),
             models.getChildFile ("p2.json"),
             models.getChildFile ("t_overdrive.json"),
             models.getChildFile ("p1_overdrive.json"),
             models.getChildFile ("p2_overdrive.json") };
}
// The state blob a host would store.
inline std::vector<uint8_t> stateOf (OstemarAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto* data = static_cast<const uint8_t*> (block.getData());
    // Copies the bytes, because the memory block goes away on return.
    return { data, data + block.getSize() };
}

inline void restore (OstemarAudioProcessor& processor, const std::vector<uint8_t>& blob)
{
    processor.setStateInformation (blob.data(), (int)blob.size());
}
} // namespace qmtest
