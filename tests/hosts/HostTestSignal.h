#pragma once

// The input both sides of the host tests render: a plucked-string-like stereo signal, standard
// library only so the real-host test and the in-process renderer share it exactly.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace qmhost
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 40;
constexpr int numChannels = 2;

inline float inputSample (int channel, int index)
{
    const double t = index / sampleRate;
    const double pluck = std::fmod (t, 0.25);
    const double fundamental = 110.0 * (channel == 0 ? 1.0 : 1.5);
    double v = 0.0;
    for (int h = 1; h <= 6; ++h)
        v += std::sin (2.0 * 3.14159265358979323846 * fundamental * h * t) / h * std::exp (-pluck * (4.0 + h));
    return (float)(0.5 * v);
}

// Normalised values both sides set before the first block, by parameter ID and display name.
struct ParameterSetting
{
    const char* id;
    const char* name;
    float normalised;
};

inline std::vector<ParameterSetting> renderSettings()
{
    return {
        { "driveKnob", "Drive", 0.6f },      { "outputKnob", "Output Knob", 0.7f },
        { "lpKnob", "Low Pass", 0.4f },      { "hpKnob", "High Pass", 0.05f },
        { "drymixKnob", "Dry Mix", 0.5f },   { "modelKnob", "Model", 0.4f },
        { "typeTbutton", "TypeT", 0.0f },    { "typeP2button", "TypeP2", 1.0f },
        { "intrimKnob", "Input Adj", 0.6f }, { "outtrimKnob", "Output Adj", 0.45f },
    };
}
} // namespace qmhost
