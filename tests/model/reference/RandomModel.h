/*
 * Draws a complete set of LSTM and dense-layer weights from a seeded generator and turns it into
 * the JSON text that load_json reads. The same arguments repeat the same draws, so a test can name
 * a network by its input size, seed and scale.
 */
#pragma once

// Random networks in the model file's layout, and their model file text.

#include "ReferenceLstm.h"

#include <nlohmann/json.hpp>

#include <random>
#include <string>

namespace reference
{
// weightScale bounds the weights; larger scales drive the gates into saturation.
inline ModelWeights randomWeights (int inputSize, unsigned seed, float weightScale)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> value (-weightScale, weightScale);
    // Each call advances the one shared generator, so reordering the calls below changes the
    // weights for a given seed, and with them the outputs compared with the committed x86 bits.
    const auto randomRow = [&] (int size)
    {
        std::vector<float> row ((size_t)size);
        for (auto& v : row)
            v = value (generator);
        return row;
    };

    ModelWeights weights;
    weights.inputSize = inputSize;

    for (int r = 0; r < gateRows; ++r)
    {
        weights.weightIh.push_back (randomRow (inputSize));
        weights.weightHh.push_back (randomRow (hiddenSize));
    }

    weights.biasIh = randomRow (gateRows);
    weights.biasHh = randomRow (gateRows);
    weights.linWeight = randomRow (hiddenSize);
    weights.linBias = value (generator);
    return weights;
}

inline nlohmann::json toJson (const ModelWeights& weights)
{
    nlohmann::json model;
    // The literal 40 has to agree with hiddenSize, which sets the row lengths drawn above.
    model["model_data"] = { { "model", "SimpleRNN" },
                            { "input_size", weights.inputSize },
                            { "skip", 1 },
                            { "output_size", 1 },
                            { "unit_type", "LSTM" },
                            { "num_layers", 1 },
                            { "hidden_size", 40 },
                            { "bias_fl", true } };
    // The dense weights are wrapped in an outer array to form a matrix of one row by 40 columns.
    model["state_dict"] = { { "rec.weight_ih_l0", weights.weightIh },
                            { "rec.weight_hh_l0", weights.weightHh },
                            { "rec.bias_ih_l0", weights.biasIh },
                            { "rec.bias_hh_l0", weights.biasHh },
                            { "lin.weight", nlohmann::json::array ({ nlohmann::json (weights.linWeight) }) },
                            { "lin.bias", nlohmann::json::array ({ weights.linBias }) } };
    return model;
}

inline std::string toModelFileText (const ModelWeights& weights)
{
    // The JSON library keeps floats as doubles and prints enough digits to read them back exactly,
    // so weights survive the trip through text.
    return toJson (weights).dump();
}
} // namespace reference
