#pragma once

#include "HostTestSignal.h"

#include <JuceHeader.h>

namespace qmhost
{
// Feeds the test input block by block to processBlock (block, midi) and collects what comes back, so
// the hosted plug-in and the in-process processor are driven exactly alike.
template <typename ProcessBlock>
juce::AudioBuffer<float> renderInput (ProcessBlock&& processBlock)
{
    juce::AudioBuffer<float> output (numChannels, blockSize * numBlocks);
    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
    {
        juce::AudioBuffer<float> block (numChannels, blockSize);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, inputSample (c, b * blockSize + i));

        processBlock (block, midi);
        for (int c = 0; c < numChannels; ++c)
            output.copyFrom (c, b * blockSize, block, c, 0, blockSize);
    }
    return output;
}
} // namespace qmhost
