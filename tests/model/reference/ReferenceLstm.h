#pragma once

// The model's time step as plain scalar loops over the model file's own layout (gate rows in file
// order), written from the definitions rather than from the vector code. Tests compare the shipped
// step with it bit for bit; the benchmark measures against it.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reference
{
constexpr int hiddenSize = 40;
constexpr int gateRows = 4 * hiddenSize;
constexpr float saturationThreshold = 88.37626f;

// Gate indices of the rows of a model file.
enum FileGate
{
    inputGate = 0,
    forgetGate = 1,
    candidateGate = 2,
    outputGate = 3
};

inline float floatFromBits (std::uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

inline std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// The x86 conversion's answer for values no int32 holds (only reached outside the activations' ranges).
inline std::int32_t toInt32 (float roundedValue)
{
    return std::fabs (roundedValue) < 2147483648.0f ? static_cast<std::int32_t> (roundedValue) : INT32_MIN;
}

// E(y) with n given, so tests can show what either rounding of a tie would give.
inline float exponentialWithExponent (float y, float n)
{
    const float r = (y - n * 0.693359375f) + n * 0.00021219444f;
    float p = 0.0013997796f * r + 0.008395563f;
    p = p * r + 0.0416654f;
    p = p * r + 0.16666277f;
    p = p * r + 0.5f;
    const float e = ((r * r) * p + r) + 1.0f;
    const auto scaleBits = (static_cast<std::uint32_t> (toInt32 (n)) + 127u) << 23;
    return e * floatFromBits (scaleBits);
}

inline float exponential (float y)
{
    return exponentialWithExponent (y, std::nearbyint (y * 1.442695f)); // default rounding: ties to even
}

inline float sigmoid (float z)
{
    if (z >= saturationThreshold)
        return 1.0f;
    if (z <= -saturationThreshold)
        return 0.0f;
    return 1.0f / (1.0f + exponential (-z));
}

inline float tanh (float z)
{
    const float a = std::fabs (z);
    const float s = a * a;
    float t;

    if (a < 0.625f)
    {
        float q = -0.0057049887f * s + 0.020639088f;
        q = q * s - 0.053739715f;
        q = q * s + 0.13331442f;
        q = q * s - 0.3333328f;
        t = (q * s) * a + a;
    }
    else if (2.0f * a >= saturationThreshold)
    {
        t = 1.0f;
    }
    else
    {
        t = 1.0f - 2.0f * (1.0f / (1.0f + exponential (2.0f * a)));
    }

    return std::copysign (t, z);
}

// Weights as a model file holds them.
struct ModelWeights
{
    int inputSize = 1;
    std::vector<std::vector<float>> weightIh; // 160 rows of inputSize
    std::vector<std::vector<float>> weightHh; // 160 rows of 40
    std::vector<float> biasIh;                // 160
    std::vector<float> biasHh;                // 160
    std::vector<float> linWeight;             // 40
    float linBias = 0.0f;
};

class ReferenceLstm
{
public:
    explicit ReferenceLstm (const ModelWeights& weightsToUse)
        : weights (weightsToUse)
    {
        for (int r = 0; r < gateRows; ++r)
            bias[(size_t)r] = weights.biasIh[(size_t)r] + weights.biasHh[(size_t)r];
    }

    // One time step; returns the dense output (without the skip connection).
    float step (const float* x)
    {
        std::array<float, gateRows> gateValue{};

        for (auto gate : { forgetGate, inputGate, outputGate, candidateGate })
        {
            for (int k = 0; k < hiddenSize; ++k)
            {
                const auto row = (size_t)(gate * hiddenSize + k);
                float a = 0.0f;

                for (int j = 0; j < hiddenSize; ++j)
                    a = a + weights.weightHh[row][(size_t)j] * hidden[(size_t)j];

                float inputTerm = weights.weightIh[row][0] * x[0];

                if (weights.inputSize == 2)
                    inputTerm = inputTerm + weights.weightIh[row][1] * x[1];

                const float z = (a + bias[row]) + inputTerm;
                gateValue[row] = gate == candidateGate ? reference::tanh (z) : sigmoid (z);
            }
        }

        for (int k = 0; k < hiddenSize; ++k)
        {
            const auto i = gateValue[(size_t)(inputGate * hiddenSize + k)];
            const auto f = gateValue[(size_t)(forgetGate * hiddenSize + k)];
            const auto g = gateValue[(size_t)(candidateGate * hiddenSize + k)];
            cell[(size_t)k] = i * g + f * cell[(size_t)k];
        }

        for (int k = 0; k < hiddenSize; ++k)
            hidden[(size_t)k] = gateValue[(size_t)(outputGate * hiddenSize + k)] * reference::tanh (cell[(size_t)k]);

        float lanes[4] = { 0.0f, 0.0f, 0.0f, 0.0f };

        for (int k = 0; k < hiddenSize; ++k)
            lanes[k % 4] = lanes[k % 4] + weights.linWeight[(size_t)k] * hidden[(size_t)k];

        return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + weights.linBias;
    }

    void process (const float* in, float* out, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float x[2] = { in[i], 0.0f };
            out[i] = step (x) + x[0];
        }
    }

    void process (const float* in, float conditioning, float* out, int numSamples)
    {
        const bool ramps = ! (conditioning == lastConditioning);
        const float increment = numSamples > 0 ? (conditioning - lastConditioning) / (float)numSamples : 0.0f;

        for (int i = 0; i < numSamples; ++i)
        {
            const float x[2] = { in[i], ramps ? lastConditioning + (float)(i + 1) * increment : conditioning };
            out[i] = step (x) + x[0];
        }

        lastConditioning = conditioning;
    }

    ModelWeights weights;
    std::array<float, gateRows> bias{};
    std::array<float, hiddenSize> hidden{};
    std::array<float, hiddenSize> cell{};
    float lastConditioning = 0.0f;
};
} // namespace reference
