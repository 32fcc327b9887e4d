#pragma once

#include <cstddef>
#include <vector>

// Transposes a rectangular matrix given as rows: result[c][r] = matrix[r][c].
std::vector<std::vector<float>> transpose (const std::vector<std::vector<float>>& matrix);

// One LSTM layer of 40 units followed by a one-unit dense layer, for numInputs model inputs.
//
// The units of all four gates sit side by side in one row of 160 values, so one broadcast hidden
// value multiplies the matching weights of every gate with full-width vectors. Slot order within a
// row: input gate, forget gate, output gate (the three sigmoid gates together), then the candidate.
template <int numInputs>
struct LstmModel
{
    static constexpr int hiddenSize = 40;
    static constexpr int gateCount = 4;
    static constexpr int rowSize = gateCount * hiddenSize;

    static constexpr int inputGateSlot = 0;
    static constexpr int forgetGateSlot = 1;
    static constexpr int outputGateSlot = 2;
    static constexpr int candidateSlot = 3;
    static constexpr int sigmoidUnits = 3 * hiddenSize;

    // inputWeights[c][slot * 40 + k]: weight of model input c on unit k of the gate in that slot.
    alignas (64) float inputWeights[numInputs][rowSize]{};
    // recurrentWeights[j][slot * 40 + k]: weight of previous hidden value j on unit k of that gate.
    alignas (64) float recurrentWeights[hiddenSize][rowSize]{};
    // Sum of the model file's two bias vectors.
    alignas (64) float gateBias[rowSize]{};
    alignas (64) float hiddenState[hiddenSize]{};
    alignas (64) float cellState[hiddenSize]{};
    alignas (64) float denseWeights[hiddenSize]{};
    float denseBias = 0.0f;
};

// The drive model: one-input and conditioned two-input networks, sample by sample, with the input
// added to the network's output. A plain value: fixed-size arrays only, copyable, no heap.
class RT_LSTM
{
public:
    // Weights from a model file into the network whose input count the file names.
    // Throws a std::exception on any failure and then has changed nothing.
    void load_json (const char* filename);

    // The same from a model text in memory (length bytes, no terminating zero needed).
    void load_json_text (const char* text, size_t length);

    // The weights of the network that parsed.inputSize names, copied from an already loaded model,
    // and its inputSize. Like a successful load_json: no state is touched. Allocates nothing.
    void load_weights (const RT_LSTM& parsed);

    // Clears the recurrent state of the network that inputSize selects.
    void reset();

    // One-input network: out[i] = model(in[i]) + in[i]. in and out may be the same buffer.
    void process (const float* inData, float* outData, int numSamples);

    // Two-input network with conditioning value param, ramped over the call from the previous
    // call's value when it changed. in and out may be the same buffer.
    void process (const float* inData, float param, float* outData, int numSamples);

    // Two channels in one pass: each step loads the weights once for both, which makes the pair
    // cheaper than two process calls, with bit-identical results. left and right must hold the same
    // weights (left's are used); each keeps its own state and conditioning ramp. Each channel's in and
    // out may be the same buffer.
    static void processStereo (RT_LSTM& left, const float* inLeft, float* outLeft, RT_LSTM& right, const float* inRight,
                               float* outRight, int numSamples);
    static void processStereo (RT_LSTM& left, const float* inLeft, float* outLeft, RT_LSTM& right, const float* inRight,
                               float* outRight, float param, int numSamples);

    int inputSize = 1;
    float lastConditioning = 0.0f;
    float conditioningStep = 0.0f;
    bool isRamping = false;
    LstmModel<1> oneInputModel;
    LstmModel<2> twoInputModel;
    float inputFrame[2] = { 0.0f, 0.0f };
};
