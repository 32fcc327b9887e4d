// Renders the host tests' input through the processor in this process, with the same settings the
// real-host test gives the built plug-in, and writes the output as raw floats, channel after channel.
//   qm_inprocess_render OUTPUT_FILE
#include "HostTestRender.h"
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

        const auto output = qmhost::renderInput (
            [&] (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (block, midi);
            });
        const auto total = output.getNumSamples();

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
