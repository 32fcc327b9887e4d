#include "RT_LSTM.h"

#include "RT_LSTMKernels.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

std::vector<std::vector<float>> transpose (const std::vector<std::vector<float>>& matrix)
{
    if (matrix.empty())
        return {};

    std::vector<std::vector<float>> result (matrix.front().size(), std::vector<float> (matrix.size()));

    for (size_t r = 0; r < matrix.size(); ++r)
        for (size_t c = 0; c < result.size(); ++c)
            result[c][r] = matrix[r][c];

    return result;
}

namespace
{
using Json = nlohmann::json;
using Matrix = std::vector<std::vector<float>>;

constexpr int hiddenSize = 40;
constexpr int gateRows = 4 * hiddenSize;

// Gate index in a model file (input, forget, candidate, output) -> slot in a network row.
constexpr int slotOfFileGate[4] = { LstmModel<1>::inputGateSlot, LstmModel<1>::forgetGateSlot,
                                    LstmModel<1>::candidateSlot, LstmModel<1>::outputGateSlot };

int storedUnitOfFileRow (int row)
{
    return slotOfFileGate[row / hiddenSize] * hiddenSize + row % hiddenSize;
}

// The JSON library's arithmetic conversion, except that values no int can hold are rejected
// rather than truncated or wrapped into range (a float cast out of range is undefined).
int readInputSize (const Json& value)
{
    if (value.is_number_integer())
    {
        // Unsigned values past the signed range wrap to negatives, which are rejected like any other.
        const auto asInteger = value.get<long long>();
        return asInteger == 1 || asInteger == 2 ? static_cast<int> (asInteger) : 0;
    }

    if (value.is_number_float())
    {
        const auto asDouble = value.get<double>();
        return asDouble >= 1.0 && asDouble < 3.0 ? static_cast<int> (asDouble) : 0;
    }

    return value.get<int>(); // booleans as 0 and 1; throws the library's type error for anything else
}

void requireSize (size_t actual, size_t required, const char* what)
{
    if (actual < required)
        throw std::runtime_error (std::string ("model file: too few values in ") + what);
}

void requireRows (const Matrix& matrix, size_t rows, size_t columns, const char* what)
{
    requireSize (matrix.size(), rows, what);

    for (size_t r = 0; r < rows; ++r)
        requireSize (matrix[r].size(), columns, what);
}

// The used block of a matrix: the first rows, each cut to its first columns, so it is rectangular.
Matrix usedBlock (const Matrix& matrix, size_t rows, size_t columns)
{
    Matrix block (rows);

    for (size_t r = 0; r < rows; ++r)
        block[r].assign (matrix[r].begin(), matrix[r].begin() + static_cast<std::ptrdiff_t> (columns));

    return block;
}

struct ModelFileContents
{
    int inputSize = 1;
    Matrix inputWeights;     // file rows: 160 x N
    Matrix recurrentWeights; // file rows: 160 x 40
    std::vector<float> inputBias, recurrentBias, denseWeights, denseBias;
};

ModelFileContents readModelText (std::istream& text)
{
    Json document;
    text >> document; // the first complete JSON value; whatever follows it is not examined

    ModelFileContents contents;
    contents.inputSize = readInputSize (document.at (Json::json_pointer ("/model_data/input_size")));

    if (contents.inputSize != 1 && contents.inputSize != 2)
        throw std::runtime_error ("model file: input_size must be 1 or 2");

    const auto member = [&document] (const char* pointer) -> const Json&
    { return document.at (Json::json_pointer (pointer)); };

    member ("/state_dict/rec.weight_ih_l0").get_to (contents.inputWeights);
    member ("/state_dict/rec.weight_hh_l0").get_to (contents.recurrentWeights);
    member ("/state_dict/rec.bias_ih_l0").get_to (contents.inputBias);
    member ("/state_dict/rec.bias_hh_l0").get_to (contents.recurrentBias);
    Matrix denseRows;
    member ("/state_dict/lin.weight").get_to (denseRows);
    member ("/state_dict/lin.bias").get_to (contents.denseBias);

    const auto n = static_cast<size_t> (contents.inputSize);
    requireRows (contents.inputWeights, gateRows, n, "rec.weight_ih_l0");
    requireRows (contents.recurrentWeights, gateRows, hiddenSize, "rec.weight_hh_l0");
    requireSize (contents.inputBias.size(), gateRows, "rec.bias_ih_l0");
    requireSize (contents.recurrentBias.size(), gateRows, "rec.bias_hh_l0");
    requireRows (denseRows, 1, hiddenSize, "lin.weight");
    requireSize (contents.denseBias.size(), 1, "lin.bias");

    contents.inputWeights = usedBlock (contents.inputWeights, gateRows, n);
    contents.recurrentWeights = usedBlock (contents.recurrentWeights, gateRows, hiddenSize);
    contents.denseWeights = std::move (denseRows.front());
    return contents;
}

ModelFileContents readModelFile (const char* path)
{
    // Read through the stream's own error handling, so a file that cannot be opened or read (a folder,
    // an I/O error) arrives as empty or short text and fails as a parse error, like any bad text.
    std::ifstream file (path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return readModelText (text);
}

template <int numInputs>
void fillWeights (LstmModel<numInputs>& model, const ModelFileContents& contents)
{
    // Input-major rows: one per model input, one per previous hidden value.
    const auto inputRows = transpose (contents.inputWeights);
    const auto recurrentRows = transpose (contents.recurrentWeights);

    for (int row = 0; row < gateRows; ++row)
    {
        const auto unit = storedUnitOfFileRow (row);

        for (int c = 0; c < numInputs; ++c)
            model.inputWeights[c][unit] = inputRows[(size_t)c][(size_t)row];

        for (int j = 0; j < hiddenSize; ++j)
            model.recurrentWeights[j][unit] = recurrentRows[(size_t)j][(size_t)row];

        model.gateBias[unit] = contents.inputBias[(size_t)row] + contents.recurrentBias[(size_t)row];
    }

    for (int k = 0; k < hiddenSize; ++k)
        model.denseWeights[k] = contents.denseWeights[(size_t)k];

    model.denseBias = contents.denseBias.front();
}

template <int numInputs>
void copyWeights (const LstmModel<numInputs>& from, LstmModel<numInputs>& to)
{
    std::copy (&from.inputWeights[0][0], &from.inputWeights[0][0] + numInputs * LstmModel<numInputs>::rowSize,
               &to.inputWeights[0][0]);
    std::copy (&from.recurrentWeights[0][0], &from.recurrentWeights[0][0] + hiddenSize * gateRows,
               &to.recurrentWeights[0][0]);
    std::copy (std::begin (from.gateBias), std::end (from.gateBias), std::begin (to.gateBias));
    std::copy (std::begin (from.denseWeights), std::end (from.denseWeights), std::begin (to.denseWeights));
    to.denseBias = from.denseBias;
}

// Builds the whole network aside and copies only its weights, so the live state is never half-written.
template <int numInputs>
void commitWeights (const ModelFileContents& contents, LstmModel<numInputs>& target)
{
    auto staged = std::make_unique<LstmModel<numInputs>>();
    fillWeights (*staged, contents);
    copyWeights (*staged, target);
}

void commitContents (const ModelFileContents& contents, RT_LSTM& model)
{
    // Nothing below throws except allocation of the staging copy, which happens before any write.
    if (contents.inputSize == 1)
        commitWeights (contents, model.oneInputModel);
    else
        commitWeights (contents, model.twoInputModel);

    model.inputSize = contents.inputSize;
}

template <int numInputs>
void clearState (LstmModel<numInputs>& model)
{
    std::fill (std::begin (model.hiddenState), std::end (model.hiddenState), 0.0f);
    std::fill (std::begin (model.cellState), std::end (model.cellState), 0.0f);
}
} // namespace

void RT_LSTM::load_json (const char* filename)
{
    commitContents (readModelFile (filename), *this);
}

void RT_LSTM::load_json_text (const char* text, size_t length)
{
    std::stringstream stream (std::string (text, length));
    commitContents (readModelText (stream), *this);
}

void RT_LSTM::load_weights (const RT_LSTM& parsed)
{
    if (parsed.inputSize == 1)
        copyWeights (parsed.oneInputModel, oneInputModel);
    else
        copyWeights (parsed.twoInputModel, twoInputModel);

    inputSize = parsed.inputSize;
}

void RT_LSTM::reset()
{
    if (inputSize == 1)
        clearState (oneInputModel);
    else
        clearState (twoInputModel);
}

void RT_LSTM::process (const float* inData, float* outData, int numSamples)
{
    LstmKernels::shippedKernels().processOneInput (oneInputModel, inData, outData, numSamples);
}

namespace
{
// Ramp of one two-input call: starts from lastConditioning; NaN on either side compares unequal and so ramps.
LstmKernels::ConditioningRamp beginConditioning (RT_LSTM& model, float param, int numSamples)
{
    model.isRamping = param != model.lastConditioning;

    if (model.isRamping && numSamples > 0)
        model.conditioningStep = (param - model.lastConditioning) / static_cast<float> (numSamples);

    return { model.lastConditioning, model.conditioningStep, param, model.isRamping };
}
} // namespace

void RT_LSTM::process (const float* inData, float param, float* outData, int numSamples)
{
    const auto ramp = beginConditioning (*this, param, numSamples);
    LstmKernels::shippedKernels().processTwoInput (twoInputModel, inData, outData, numSamples, ramp, inputFrame);
    lastConditioning = param;
}

void RT_LSTM::processStereo (RT_LSTM& left, const float* inLeft, float* outLeft, RT_LSTM& right, const float* inRight,
                             float* outRight, int numSamples)
{
    LstmKernels::shippedKernels().processOneInputStereo (left.oneInputModel, right.oneInputModel, inLeft, outLeft,
                                                         inRight, outRight, numSamples);
}

void RT_LSTM::processStereo (RT_LSTM& left, const float* inLeft, float* outLeft, RT_LSTM& right, const float* inRight,
                             float* outRight, float param, int numSamples)
{
    const auto rampLeft = beginConditioning (left, param, numSamples);
    const auto rampRight = beginConditioning (right, param, numSamples);
    LstmKernels::shippedKernels().processTwoInputStereo (left.twoInputModel, right.twoInputModel, inLeft, outLeft,
                                                         inRight, outRight, numSamples, rampLeft, rampRight,
                                                         left.inputFrame, right.inputFrame);
    left.lastConditioning = param;
    right.lastConditioning = param;
}

namespace LstmKernels
{
#if QM_MODEL_X86_64
const KernelTable& kernelsFor (Isa isa)
{
    switch (isa)
    {
        case Isa::avx512:
            return avx512Kernels;
        case Isa::avx2:
            return avx2Kernels;
        case Isa::sse2:
            return sse2Kernels;
        default:
            return scalarKernels;
    }
}

bool isSupported (Isa isa)
{
    __builtin_cpu_init();

    switch (isa)
    {
        case Isa::avx512:
            return __builtin_cpu_supports ("avx512f");
        case Isa::avx2:
            return __builtin_cpu_supports ("avx2");
        case Isa::sse2: // part of x86-64
        case Isa::scalar:
            return true;
        default:
            return false;
    }
}

Isa widestSupported()
{
    for (auto isa : { Isa::avx512, Isa::avx2 })
        if (isSupported (isa))
            return isa;

    return Isa::sse2;
}
#elif QM_MODEL_ARM64
// NEON is part of every arm64 processor: no run-time check.
const KernelTable& kernelsFor (Isa isa)
{
    return isa == Isa::neon ? neonKernels : scalarKernels;
}

bool isSupported (Isa isa)
{
    return isa == Isa::neon || isa == Isa::scalar;
}

Isa widestSupported()
{
    return Isa::neon;
}
#else
const KernelTable& kernelsFor (Isa)
{
    return scalarKernels;
}

bool isSupported (Isa isa)
{
    return isa == Isa::scalar;
}

Isa widestSupported()
{
    return Isa::scalar;
}
#endif

// Constant-initialised and resolved on first use: no static guard, no lock on the audio thread.
namespace
{
std::atomic<const KernelTable*> chosenKernels{ nullptr };
}

const KernelTable& shippedKernels()
{
    auto* table = chosenKernels.load (std::memory_order_relaxed);

    if (table == nullptr)
    {
        table = &kernelsFor (widestSupported());
        chosenKernels.store (table, std::memory_order_relaxed);
    }

    return *table;
}

void overrideKernels (const KernelTable* table)
{
    chosenKernels.store (table, std::memory_order_relaxed);
}
} // namespace LstmKernels
