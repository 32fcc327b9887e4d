// Renders the host tests' input through the processor in this process, so a real host's output can be
// checked against it sample for sample.
//   qm_inprocess_render OUTPUT_FILE
//       The real-host test's settings at its block size; raw floats, channel after channel.
//   qm_inprocess_render --write-input WAV_FILE
//       The test input as a 32-bit float WAV, for a host that plays it from a file.
//   qm_inprocess_render --compare-recording RECORDING_WAV BLOCK_SIZE
//       Checks a host's recording of that WAV played through the plug-in in its default state at
//       BLOCK_SIZE; exits 0 when the two agree sample for sample, 3 when the recording holds no
//       start of the input after a settled plug-in (the host was late, not the processing wrong).
#include "HostTestRender.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

namespace
{
// The plug-in's default state drives the host tests' input past full scale, which a 32-bit integer
// recording cannot hold: the file-played input is quieter by this factor.
constexpr float recordedInputLevel = 0.5f;
constexpr int notAligned = 3;

juce::AudioBuffer<float> renderInProcess (bool withHostTestSettings, int blockLength, int leadBlocks,
                                          float inputLevel = 1.0f)
{
    OstemarAudioProcessor processor;
    if (withHostTestSettings)
        for (const auto& setting : qmhost::renderSettings())
            processor.apvts->getParameter (setting.id)->setValueNotifyingHost (setting.normalised);

    processor.setRateAndBufferSizeDetails (qmhost::sampleRate, blockLength);
    processor.prepareToPlay (qmhost::sampleRate, blockLength);

    return qmhost::renderInput (
        [&] (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (block, midi);
        },
        blockLength, leadBlocks, inputLevel);
}

int writeRaw (const juce::File& file, const juce::AudioBuffer<float>& output)
{
    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
        return 1;
    stream.setPosition (0);
    stream.truncate();
    for (int c = 0; c < output.getNumChannels(); ++c)
        stream.write (output.getReadPointer (c), sizeof (float) * (size_t)output.getNumSamples());
    return stream.getStatus().wasOk() ? 0 : 1;
}

int writeInputWav (const juce::File& file)
{
    juce::AudioBuffer<float> input (qmhost::numChannels, qmhost::blockSize * qmhost::numBlocks);
    for (int c = 0; c < input.getNumChannels(); ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, recordedInputLevel * qmhost::inputSample (c, i));

    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr
            ? wav.createWriterFor (stream.get(), qmhost::sampleRate, (unsigned)input.getNumChannels(), 32, {}, 0)
            : nullptr);
    if (writer == nullptr)
        return 1;
    stream.release();
    return writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples()) ? 0 : 1;
}

// Where the input's start lies in the recording: the first offset at which the recording matches the
// expected output from a little silence before the input through its first block, loosely enough to
// ignore the small differences the check itself is about. The silence in front makes the match unique,
// and a start-up transient of the plug-in early in the recording is passed over.
int findInputStart (const juce::AudioBuffer<float>& expected, int inputStart, const juce::AudioBuffer<float>& recording)
{
    constexpr int silenceBefore = 16, matchLength = 256;
    constexpr float looseTolerance = 1.0e-3f;
    const int from = inputStart - silenceBefore;
    const auto matchesAt = [&] (int offset)
    {
        for (int i = from; i < inputStart + matchLength; ++i)
            for (int c = 0; c < expected.getNumChannels(); ++c)
                if (! (std::abs (recording.getSample (c, i + offset) - expected.getSample (c, i)) <= looseTolerance))
                    return false;
        return true;
    };
    for (int offset = -from; offset + inputStart + matchLength <= recording.getNumSamples(); ++offset)
        if (matchesAt (offset))
            return offset;
    return std::numeric_limits<int>::min();
}

struct Agreement
{
    double worst = std::numeric_limits<double>::infinity(); // largest difference, in tolerances
    int channel = 0, sample = 0;
    double loudest = 0.0;
};

// The recording holds 32-bit integers read back as floats: it may differ from the float output by a
// quantisation step (2^-31) plus the float's rounding of the value read (2^-23 of it). Anything the
// processing does differently shows orders of magnitude above that.
Agreement compareFrom (const juce::AudioBuffer<float>& expected, int from, const juce::AudioBuffer<float>& recording,
                       int offset)
{
    const double step = std::ldexp (1.0, -31), rounding = std::ldexp (1.0, -23);
    Agreement result;
    result.worst = 0.0;
    for (int c = 0; c < expected.getNumChannels(); ++c)
        for (int i = from; i < expected.getNumSamples(); ++i)
        {
            const double want = expected.getSample (c, i);
            const double difference = std::abs (recording.getSample (c, i + offset) - want);
            const double error = std::isfinite (difference) ? difference / (step + rounding * std::abs (want))
                                                            : std::numeric_limits<double>::infinity();
            result.loudest = std::max (result.loudest, std::abs (want));
            if (error > result.worst)
                result = { error, c, i, result.loudest };
        }
    return result;
}

int compareRecording (const juce::File& recordingFile, int blockLength)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (recordingFile.createInputStream().release(), true));
    if (reader == nullptr || (int)reader->numChannels != qmhost::numChannels || reader->bitsPerSample != 32 ||
        reader->usesFloatingPointData || reader->sampleRate != qmhost::sampleRate)
    {
        std::fprintf (stderr, "the recording is not a 2-channel 32-bit integer WAV at 48 kHz\n");
        return 1;
    }
    juce::AudioBuffer<float> recording (qmhost::numChannels, (int)reader->lengthInSamples);
    reader->read (&recording, 0, recording.getNumSamples(), 0, true, true);

    // The processor's state on silence repeats every three blocks once the model has loaded and faded
    // in, and what the input sounds like depends a little on that phase (1e-4 of full scale). How
    // many blocks jalv ran before the input is unknown, so each phase is rendered and the closest one
    // has to agree within the tolerance.
    constexpr int settledBlocks = 32;
    Agreement best;
    for (int leadBlocks = settledBlocks; leadBlocks < settledBlocks + 3; ++leadBlocks)
    {
        const auto expected = renderInProcess (false, blockLength, leadBlocks, recordedInputLevel);
        const int inputStart = leadBlocks * blockLength;
        const int offset = findInputStart (expected, inputStart, recording);
        if (offset < -inputStart + blockLength || offset + expected.getNumSamples() > recording.getNumSamples())
        {
            std::fprintf (stderr, "the recording shows no settled silent block followed by the input's start\n");
            return notAligned;
        }
        const auto agreement = compareFrom (expected, inputStart - blockLength, recording, offset);
        std::printf ("%d silent blocks first, recording aligned by %d samples: largest difference %.3g of the "
                     "tolerance at sample %d of channel %d\n",
                     leadBlocks, offset, agreement.worst, agreement.sample - inputStart, agreement.channel);
        if (agreement.worst < best.worst)
            best = agreement;
    }

    if (best.loudest >= 1.0 || best.loudest < 0.01)
    {
        std::fprintf (stderr, "the in-process output peaks at %.3g: outside what the recording can show\n",
                      best.loudest);
        return 1;
    }
    std::printf ("closest phase: %.3g of the tolerance, in-process peak %.3g\n", best.worst, best.loudest);
    return best.worst <= 1.0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const bool plain = argc == 2;
    const bool writeInput = argc == 3 && std::string (argv[1]) == "--write-input";
    const bool compare = argc == 4 && std::string (argv[1]) == "--compare-recording" && std::atoi (argv[3]) > 0;
    if (! (plain || writeInput || compare))
    {
        std::fprintf (stderr,
                      "usage: %s OUTPUT_FILE | --write-input WAV_FILE | --compare-recording WAV_FILE BLOCK_SIZE\n",
                      argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    if (writeInput)
        return writeInputWav (juce::File (juce::String (argv[2])));
    if (compare)
        return compareRecording (juce::File (juce::String (argv[2])), std::atoi (argv[3]));
    return writeRaw (juce::File (juce::String (argv[1])), renderInProcess (true, qmhost::blockSize, 0));
}
