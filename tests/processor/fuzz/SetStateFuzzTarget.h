#pragma once

// What restoring any bytes as the plug-in state must keep: no crash, every parameter finite and in
// its range, a written state that restores the same parameter values, and finite audio afterwards.
// Shared by the libFuzzer build (scripts/fuzz-state.sh) and the corpus replay test.
#include "PluginProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmfuzz
{
inline bool parametersAreFiniteAndInRange (OstemarAudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            return false;
        const auto raw = processor.apvts->getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        if (! std::isfinite (raw) || raw < range.start || raw > range.end)
            return false;
    }
    return true;
}

// The state the processor writes restores to the same parameter values. (Byte equality is not
// promised for arbitrary input: names that are not valid UTF-8 are rewritten when written back.)
inline bool stateRoundTrips (OstemarAudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (saved.isEmpty())
        return false;

    std::vector<float> before;
    for (auto* p : processor.getParameters())
        before.push_back (p->getValue());

    processor.setStateInformation (saved.getData(), (int)saved.getSize());

    for (size_t i = 0; i < before.size(); ++i)
        if (processor.getParameters()[(int)i]->getValue() != before[i])
            return false;
    return true;
}

inline bool audioStaysFinite (OstemarAudioProcessor& processor)
{
    juce::AudioBuffer<float> block (2, 32);
    for (int i = 0; i < 32; ++i)
    {
        block.setSample (0, i, std::sin ((float)i * 0.3f));
        block.setSample (1, i, std::cos ((float)i * 0.2f));
    }
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 32; ++i)
            if (! std::isfinite (block.getSample (c, i)))
                return false;
    return true;
}

// processor must be prepared; it keeps whatever state earlier inputs left.
inline bool setStateKeepsItsPromises (OstemarAudioProcessor& processor, const std::uint8_t* data, std::size_t size)
{
    processor.setStateInformation (data, (int)std::min<std::size_t> (size, 0x7fffffff));
    return parametersAreFiniteAndInRange (processor) && stateRoundTrips (processor) && audioStaysFinite (processor);
}
} // namespace qmfuzz
