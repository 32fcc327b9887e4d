// Renders the host tests' input through the processor in this process, with the same settings the
// real-host test gives the built plug-in, and writes the output as raw floats, channel after channel.
//   qm_inprocess_render OUTPUT_FILE
#include "HostTestSignal.h"
#include "PluginProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    int result = 1;
    {
        OstemarAudioProcessor processor;
        for (const auto& setting : qmhost::renderSettings())
            processor.apvts->getParameter (setting.id)->setValueNotifyingHost (setting.normalised);

        processor.setRateAndBufferSizeDetails (qmhost::sampleRate, qmhost::blockSize);
        processor.prepareToPlay (qmhost::sampleRate, qmhost::blockSize);

        const int total = qmhost::blockSize * qmhost::numBlocks;
        juce::AudioBuffer<float> output (qmhost::numChannels, total);
        juce::MidiBuffer midi;

        for (int b = 0; b < qmhost::numBlocks; ++b)
        {
            juce::AudioBuffer<float> block (qmhost::numChannels, qmhost::blockSize);
            for (int c = 0; c < qmhost::numChannels; ++c)
                for (int i = 0; i < qmhost::blockSize; ++i)
                    block.setSample (c, i, qmhost::inputSample (c, b * qmhost::blockSize + i));

            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (block, midi);
            for (int c = 0; c < qmhost::numChannels; ++c)
                output.copyFrom (c, b * qmhost::blockSize, block, c, 0, qmhost::blockSize);
        }

        const auto outputFile = juce::File (juce::String (argv[1]));
        juce::FileOutputStream stream (outputFile);
        if (stream.openedOk())
        {
            stream.setPosition (0);
            stream.truncate();
            for (int c = 0; c < qmhost::numChannels; ++c)
                stream.write (output.getReadPointer (c), sizeof (float) * (size_t)total);
            result = stream.getStatus().wasOk() ? 0 : 1;
        }
    }
    return result;
}
