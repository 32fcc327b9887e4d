// How an embedded model's sound changes with the host's sample rate. The models were trained at
// 48 kHz and run one step per sample at whatever rate the host runs, so their memory (the filtering
// and the time constants they learned) scales with the rate. For each model and rate this prints,
// for sines at a few frequencies and two levels, the level of the fundamental (dB re input) and the
// total harmonic distortion of the output, after one second of settling.
//   g++ -O2 -std=c++17 -ffp-contract=off -ISource tools/rate_response/RateResponse.cpp \
//       build/release/libquillmere_model.a -o /tmp/rate_response && /tmp/rate_response
#include "RT_LSTM.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Amplitude of the component at frequency f in x (Goertzel over a whole number of periods).
double amplitudeAt (const std::vector<float>& x, double f, double rate)
{
    const auto n = (size_t)(std::floor (x.size() * f / rate) * rate / f);
    const double w = 2.0 * M_PI * f / rate;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        re += x[i] * std::cos (w * (double)i);
        im -= x[i] * std::sin (w * (double)i);
    }
    return 2.0 * std::hypot (re, im) / (double)n;
}
} // namespace

int main()
{
    const char* models[] = { "t", "p1", "p2", "t_overdrive", "p1_overdrive", "p2_overdrive" };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const double frequencies[] = { 110.0, 1000.0, 5000.0 };
    const float levels[] = { 0.05f, 0.5f };

    std::printf ("model          rate   level  | fundamental dB (THD %%) at 110 Hz, 1 kHz, 5 kHz\n");
    for (const auto* name : models)
    {
        RT_LSTM model;
        model.load_json ((std::string ("Resources/models/") + name + ".json").c_str());

        for (const auto rate : rates)
            for (const auto level : levels)
            {
                std::printf ("%-13s %6.0f  %5.2f  |", name, rate, level);
                for (const auto f : frequencies)
                {
                    model.reset();
                    const auto settle = (size_t)rate, measure = (size_t)rate / 2;
                    std::vector<float> in (settle + measure), out (in.size());
                    for (size_t i = 0; i < in.size(); ++i)
                        in[i] = level * (float)std::sin (2.0 * M_PI * f * (double)i / rate);
                    model.process (in.data(), out.data(), (int)in.size());

                    const std::vector<float> tail (out.begin() + (long)settle, out.end());
                    const auto fundamental = amplitudeAt (tail, f, rate);
                    double harmonics = 0.0;
                    for (int h = 2; h <= 10 && h * f < rate / 2; ++h)
                        harmonics += std::pow (amplitudeAt (tail, h * f, rate), 2.0);
                    std::printf ("  %6.2f (%5.1f%%)", 20.0 * std::log10 (fundamental / level),
                                 100.0 * std::sqrt (harmonics) / fundamental);
                }
                std::printf ("\n");
            }
    }
}
