// Every path against output bits committed from an x86-64 build: the six embedded models (also driven
// far beyond full scale), random networks through their model files, and the activation functions.
// Agreement with the scalar reference on the same processor cannot show a rounding that differs between
// processors (a fused multiply-add both compilers chose, another rounding of ties); these files can.
//
// To write the files anew, on x86-64 only: QM_WRITE_X86_BITS=1 quillmere_model_tests --gtest_filter='*X86Bits*'
// (the SSE2 path writes, the tests then skip); then run the tests again without it.

#include "ModelTestSupport.h"
#include "RT_LSTM.h"
#include "RandomModel.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using LstmKernels::Isa;

namespace
{
using modeltest::exponentTies;
using modeltest::networkCases;
std::string bitsPath (const std::string& name)
{
    return QM_MODEL_TEST_DIR "/fixtures/x86_bits/" + name + ".txt";
}

bool writingBits()
{
    const char* flag = std::getenv ("QM_WRITE_X86_BITS");
    return flag != nullptr && std::string (flag) == "1";
}

std::vector<std::uint32_t> readBits (const std::string& name)
{
    std::ifstream file (bitsPath (name));
    std::vector<std::uint32_t> bits;

    for (std::string line; std::getline (file, line);)
        bits.push_back ((std::uint32_t)std::stoul (line, nullptr, 16));

    return bits;
}

void writeBits (const std::string& name, const std::vector<float>& values)
{
    std::ofstream file (bitsPath (name));

    for (auto v : values)
    {
        char line[16];
        std::snprintf (line, sizeof (line), "%08" PRIx32 "\n", modeltest::bitsOf (v));
        file << line;
    }
}

// Compares with the committed file, or writes it when asked to (only the SSE2 path gets here then).
void expectX86Bits (const std::string& name, const std::vector<float>& values)
{
    SCOPED_TRACE (name);

    if (writingBits())
    {
        writeBits (name, values);
        return;
    }

    const auto expected = readBits (name);
    ASSERT_EQ (expected.size(), values.size()) << bitsPath (name);

    size_t differing = 0, first = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (modeltest::bitsOf (values[i]) != expected[i] && differing++ == 0)
            first = i;

    EXPECT_EQ (differing, 0u) << "first at " << first << ": x86 0x" << std::hex << expected[first] << ", here 0x"
                              << modeltest::bitsOf (values[first]) << " (" << values[first] << ")";
}

// Runs the signal in uneven blocks so state is carried across calls of every length.
std::vector<float> runOneInput (RT_LSTM& model, const std::vector<float>& input)
{
    static const int blockSizes[] = { 512, 1, 127, 64, 7, 1000 };
    std::vector<float> output (input.size());

    for (size_t position = 0, block = 0; position < input.size(); ++block)
    {
        const auto n = std::min (input.size() - position, (size_t)blockSizes[block % std::size (blockSizes)]);
        model.process (input.data() + position, output.data() + position, (int)n);
        position += n;
    }

    return output;
}

std::unique_ptr<RT_LSTM> loadedModel (const std::string& path)
{
    auto model = std::make_unique<RT_LSTM>();
    model->load_json (path.c_str());
    return model;
}

// The start of the PyTorch fixture's input, then loud noise, steps of ten full scales and silence.
std::vector<float> embeddedModelInput (const std::string& name)
{
    std::ifstream fixture (QM_MODEL_TEST_DIR "/fixtures/embedded/" + name + ".txt");
    std::vector<float> input;

    for (float x, y; input.size() < 1000 && fixture >> x >> y;)
        input.push_back (x);

    std::mt19937 generator (12);
    std::uniform_real_distribution<float> loud (-4.0f, 4.0f);
    for (int i = 0; i < 1000; ++i)
        input.push_back (loud (generator));

    input.insert (input.end(), 250, 10.0f);
    input.insert (input.end(), 250, -10.0f);
    input.insert (input.end(), 500, 0.0f);
    return input;
}

std::vector<float> around (float x, int steps)
{
    std::vector<float> values;

    for (float below = x, above = x; steps-- > 0;)
    {
        values.push_back (below);
        values.push_back (above);
        below = std::nextafter (below, -std::numeric_limits<float>::infinity());
        above = std::nextafter (above, std::numeric_limits<float>::infinity());
    }

    return values;
}

// Every range: tiny to far beyond saturation, both signs, the branch points and halfway exponents.
std::vector<float> activationInputs()
{
    std::vector<float> z;
    std::mt19937 generator (5);

    for (float scale : { 1e-40f, 1e-6f, 0.1f, 0.7f, 3.0f, 20.0f, 50.0f, 100.0f, 1e6f })
    {
        std::uniform_real_distribution<float> value (-scale, scale);
        for (int i = 0; i < 100; ++i)
            z.push_back (value (generator));
    }

    for (float edge : { 88.37626f, 0.625f, 88.37626f / 2.0f })
        for (auto v : around (edge, 32))
        {
            z.push_back (v);
            z.push_back (-v);
        }

    const auto ties = exponentTies();
    z.insert (z.end(), ties.begin(), ties.end());
    return z;
}

std::vector<float> evaluate (void (*activation) (const float*, float*, int), const std::vector<float>& z)
{
    std::vector<float> result (z.size());
    activation (z.data(), result.data(), (int)z.size());
    return result;
}

class X86Bits : public testing::TestWithParam<Isa>
{
protected:
    void SetUp() override
    {
        QM_SKIP_UNLESS_SUPPORTED (GetParam());

        if (writingBits() && GetParam() != Isa::sse2)
            GTEST_SKIP() << "the SSE2 path writes the files";
    }

    void TearDown() override
    {
        if (writingBits() && ! IsSkipped())
            GTEST_SKIP() << "written, not compared";
    }
};

TEST_P (X86Bits, EmbeddedModelsFromQuietToTenFullScales)
{
    modeltest::ScopedKernels path (GetParam());

    for (const char* name : { "t", "p1", "p2", "t_overdrive", "p1_overdrive", "p2_overdrive" })
    {
        auto model = loadedModel (QM_MODEL_TEST_DIR "/../../Resources/models/" + std::string (name) + ".json");
        expectX86Bits ("embedded_" + std::string (name), runOneInput (*model, embeddedModelInput (name)));
    }
}

TEST_P (X86Bits, OneInputRandomNetworks)
{
    modeltest::ScopedKernels path (GetParam());
    modeltest::ScratchFolder folder;

    for (const auto& network : networkCases)
    {
        const auto weights = reference::randomWeights (1, network.seed, network.weightScale);
        auto model = loadedModel (folder.write ("model.json", reference::toModelFileText (weights)));
        const auto input = modeltest::randomSignal (1024, network.seed + 100, network.inputAmplitude);
        expectX86Bits ("one_input_" + std::string (network.name), runOneInput (*model, input));
    }
}

TEST_P (X86Bits, TwoInputRandomNetworksWithRampsAndHolds)
{
    modeltest::ScopedKernels path (GetParam());
    modeltest::ScratchFolder folder;
    const int blockSizes[] = { 1, 7, 64, 200, 3, 33 };
    const float conditioning[] = { 0.5f, 0.5f, -1.25f, 0.3f, 0.3f, 2.0f, 0.0f };

    for (const auto& network : networkCases)
    {
        const auto weights = reference::randomWeights (2, network.seed + 50, network.weightScale);
        auto model = loadedModel (folder.write ("model.json", reference::toModelFileText (weights)));
        std::vector<float> output;

        for (int call = 0; call < 12; ++call)
        {
            const int n = blockSizes[call % std::size (blockSizes)];
            auto block = modeltest::randomSignal ((size_t)n, network.seed + (unsigned)call, network.inputAmplitude);
            model->process (block.data(), conditioning[call % std::size (conditioning)], block.data(), n);
            output.insert (output.end(), block.begin(), block.end());
        }

        expectX86Bits ("two_input_" + std::string (network.name), output);
    }
}

TEST_P (X86Bits, ActivationsOverEveryRange)
{
    const auto& kernels = LstmKernels::kernelsFor (GetParam());
    auto z = activationInputs();

    // The exponential only where the int32 exponent holds (processors differ beyond, where the step
    // never uses it); sigmoid and tanh also at the infinities.
    expectX86Bits ("exponential", evaluate (kernels.exponential, z));

    for (float far : { 1e30f, std::numeric_limits<float>::infinity() })
    {
        z.push_back (far);
        z.push_back (-far);
    }

    expectX86Bits ("sigmoid", evaluate (kernels.sigmoid, z));
    expectX86Bits ("tanh", evaluate (kernels.tanh, z));
}

INSTANTIATE_TEST_SUITE_P (Paths, X86Bits, testing::ValuesIn (modeltest::allIsas), modeltest::isaName);
} // namespace
