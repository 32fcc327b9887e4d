#pragma once

#include "HostTestSignal.h"

#include <JuceHeader.h>

namespace qmhost
{
// Feeds the test input block by block to processBlock (block, midi) and collects what comes back, so
// the hosted plug-in and the in-process processor are driven exactly alike. A real-time host runs the
// plug-in on silence before the input arrives: leadBlocks silent blocks stand for that time.
template <typename ProcessBlock>
juce::AudioBuffer<float> renderInput (ProcessBlock&& processBlock, int blockLength = blockSize, int leadBlocks = 0,
                                      float inputLevel = 1.0f)
{
    constexpr int inputLength = blockSize * numBlocks;
    jassert (blockLength > 0 && inputLength % blockLength == 0);
    const int lead = leadBlocks * blockLength;
    const int total = lead + inputLength;
    juce::AudioBuffer<float> output (numChannels, total);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockLength)
    {
        juce::AudioBuffer<float> block (numChannels, blockLength);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockLength; ++i)
                block.setSample (c, i, start + i < lead ? 0.0f : inputLevel * inputSample (c, start + i - lead));

        processBlock (block, midi);
        for (int c = 0; c < numChannels; ++c)
            output.copyFrom (c, start, block, c, 0, blockLength);
    }
    return output;
}
} // namespace qmhost
