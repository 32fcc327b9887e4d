/*
 * Checks one byte string against load_json by comparing a candidate model with a baseline that has
 * both networks loaded and has already run. The baseline is built once and then only copied, so no
 * input affects the next. Bytes go through a scratch file because load_json takes a path. A load
 * that throws must leave a model that behaves like a fresh copy; a load that succeeds must leave
 * the outputs of the network it did not replace bit-identical.
 */
#include "LoadJsonFuzzTarget.h"

#include "RT_LSTM.h"
#include "RandomModel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
// One private scratch file per process, removed at exit.
class ScratchFile
{
public:
    ScratchFile()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "quillmere-fuzz-XXXXXX").string();
        // mkstemp creates the file and fills in its name; write reopens it by path, so the
        // descriptor is closed at once.
        const int descriptor = ::mkstemp (pattern.data());

        if (descriptor < 0)
            std::abort();

        ::close (descriptor);
        path = pattern;
    }

    ~ScratchFile() { std::remove (path.c_str()); }

    ScratchFile (const ScratchFile&) = delete;
    ScratchFile& operator= (const ScratchFile&) = delete;

    void write (const void* data, std::size_t size) const
    {
        std::ofstream stream (path, std::ios::binary | std::ios::trunc);
        stream.write (static_cast<const char*> (data), static_cast<std::streamsize> (size));
    }

    std::string path;
};

// Both networks loaded and run for a while, so weights and state are all non-zero.
std::unique_ptr<RT_LSTM> makeBaseline (const ScratchFile& file)
{
    auto model = std::make_unique<RT_LSTM>();

    // The seeds come out as 79 and 78, so the two networks get different weights.
    for (int inputs : { 2, 1 })
    {
        const auto text = reference::toModelFileText (reference::randomWeights (inputs, 77u + (unsigned)inputs, 0.7f));
        file.write (text.data(), text.size());
        model->load_json (file.path.c_str());
    }

    float signal[16];
    for (int i = 0; i < 16; ++i)
        signal[i] = 0.1f * (float)(i - 8);

    // Runs in place, so the two-input call below is fed the one-input network's output.
    model->process (signal, signal, 16);
    model->process (signal, 0.3f, signal, 16);
    return model;
}

struct Outputs
{
    float oneInput[8];
    float twoInput[8];
};

Outputs runBoth (RT_LSTM& model)
{
    Outputs outputs;
    const float input[8] = { 0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.0f, 0.75f, -0.5f };
    model.process (input, outputs.oneInput, 8);
    model.process (input, 0.6f, outputs.twoInput, 8);
    return outputs;
}

bool sameBehaviour (RT_LSTM& a, RT_LSTM& b)
{
    const auto fromA = runBoth (a);
    const auto fromB = runBoth (b);
    // Comparing bytes tells 0 from -0 and accepts identical NaNs; Outputs holds nothing but
    // floats, so no padding takes part.
    return a.inputSize == b.inputSize && std::memcmp (&fromA, &fromB, sizeof (Outputs)) == 0;
}
} // namespace

bool loadJsonKeepsItsPromises (const std::uint8_t* data, std::size_t size)
{
    // Declared before the baseline because makeBaseline writes its model files through it.
    static const ScratchFile file;
    static const std::unique_ptr<const RT_LSTM> baseline = makeBaseline (file);

    file.write (data, size);
    auto candidate = std::make_unique<RT_LSTM> (*baseline);

    try
    {
        candidate->load_json (file.path.c_str());
    }
    catch (const std::exception&)
    {
        auto untouched = std::make_unique<RT_LSTM> (*baseline);
        return sameBehaviour (*candidate, *untouched);
    }

    if (candidate->inputSize != 1 && candidate->inputSize != 2)
        return false;

    // Loading one network leaves the other network and all recurrent state as they were.
    auto untouched = std::make_unique<RT_LSTM> (*baseline);
    const auto loadedOutputs = runBoth (*candidate);
    const auto untouchedOutputs = runBoth (*untouched);
    const auto otherSize = sizeof (float) * 8;
    // An inputSize of 1 means the one-input network was replaced, so the two-input outputs are the
    // ones that must match.
    const auto* otherLoaded = candidate->inputSize == 1 ? loadedOutputs.twoInput : loadedOutputs.oneInput;
    const auto* otherUntouched = candidate->inputSize == 1 ? untouchedOutputs.twoInput : untouchedOutputs.oneInput;
    return std::memcmp (otherLoaded, otherUntouched, otherSize) == 0;
}
