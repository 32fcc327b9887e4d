/*
 * Processes blocks of float samples in place, carrying filter, ramp, model and meter state from
 * one block to the next. The caller runs prepare first, then process with the current parameters;
 * the first processed block also loads the model they select, and load can switch models later.
 * Within a block the wet path runs from input gain to low pass, the untouched copy is added, and
 * one output gain covers the sum. Gains reach new targets gradually, whereas filter coefficients
 * are recomputed at the start of each block.
 */
#pragma once

// A plain scalar restatement of the processor's signal chain, written from the formulas: trims,
// first-order filters, drive, models, DC blocker, master gain and fade-in, dry mix, type compensation,
// level detection. The chain tests run it side by side with the real processor.
#include "RT_LSTM.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qmtest
{
// Trims and dry mix are in decibels, cutoffs in Hz. overDriveOff has the opposite sense of a
// switch that turns the overdrive on.
struct ChainParameters
{
    float inputTrimDb, highPassHz, drive, output, lowPassHz, dryMixDb, outputTrimDb, modelIndex;
    bool typeT, typeP1, typeP2, overDriveOff;
};

class ReferenceChain
{
public:
    using Channels = std::vector<std::vector<float>>;

    // Only stores the paths; no file is read until the first prepared block or a call to load.
    explicit ReferenceChain (std::vector<std::string> modelPaths)
        : models (std::move (modelPaths))
    {
    }

    // Clears the audio state, but keeps the loaded model, the fade-in count, the first-block flag
    // and the last drive and output, which carry over a second call.
    void prepare (double rate)
    {
        // Set first, because the DC blocker design and limit both read it.
        sampleRate = rate;
        designDcBlocker();
        for (auto& s : dcState)
            s[0] = s[1] = 0.0f;
        modelL.reset();
        modelR.reset();
        for (auto* f : { &highPass[0], &highPass[1], &lowPass[0], &lowPass[1] })
            f->state = 0.0f;
        envelope = 0.0f;
        // A release time constant of 0.1 s: at 48000 Hz this is 1 - exp(-1/4800), about 0.00021
        // per sample.
        releaseCoefficient = 1.0f - std::exp (-1.0f / (0.1f * (float)rate));
        // Glides last 20 ms, so 960 samples at 48000 Hz.
        for (auto* r : { &inputRamp, &outputRamp, &dryRamp })
            r->prepare ((int)std::floor (0.02 * rate));
        for (int c = 0; c < 2; ++c)
        {
            highPass[c].design (rate, limit (20.0f), true);
            lowPass[c].design (rate, limit (20000.0f), false);
        }
        prepared = true;
    }

    bool load (const std::string& path)
    {
        // Set before the file is read, so even a failed load mutes the next block and fades in
        // again.
        fadeInBlocks = 3;
        try
        {
            // The file is read into a separate object. If that throws, both channel models and the
            // two flags keep their former values.
            auto candidate = std::make_unique<RT_LSTM> (modelL);
            candidate->load_json (path.c_str());
            modelL = *candidate;
            modelR = *candidate;
            modelL.reset();
            modelR.reset();
            // A model with more than one input receives the drive as an input of its own; with one
            // input the drive becomes a gain in runModels.
            conditioned = modelL.inputSize != 1;
            loaded = true;
            return true;
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    void process (Channels& x, const ChainParameters& p)
    {
        // Before prepare the block passes through unchanged.
        if (! prepared)
            return;

        // The first channel sets the length, so the others must hold at least as many samples.
        const int n = x.empty() ? 0 : (int)x[0].size();
        const int channels = (int)x.size();

        if (! firstBlockDone)
        {
            // The index is truncated to an integer. One outside the list loads nothing, and the
            // flag below is still set, so there is no second try.
            if (p.modelIndex >= 0.0f && p.modelIndex < (float)models.size())
                load (models[(size_t)p.modelIndex]);
            firstBlockDone = true;
        }

        // Copied before the input trim, so neither that trim nor the filters affect the dry
        // signal.
        Channels dry = x;

        inputRamp.setTarget (decibelsToGain (p.inputTrimDb));
        for (int c = 0; c < 2; ++c)
        {
            highPass[c].design (sampleRate, limit (p.highPassHz), true);
            lowPass[c].design (sampleRate, limit (p.lowPassHz), false);
        }
        setCompensation (p);

        applyRamp (inputRamp, x, n);
        filterFirstOrder (highPass, x, n);

        // Without a model the drive gain is skipped as well, since runModels applies it.
        if (loaded)
            runModels (x, p, n);

        for (int c = 0; c < std::min (2, channels); ++c)
            dcBlock (x[(size_t)c], dcState[c]);

        masterOrFade (x, p.output, n);
        filterFirstOrder (lowPass, x, n);

        applyRamp (dryRamp, dry, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                x[(size_t)c][(size_t)i] += dry[(size_t)c][(size_t)i];

        applyRamp (outputRamp, x, n);

        for (int i = 0; channels > 0 && i < n; ++i)
        {
            const float level = x[0][(size_t)i];
            // Both calls move the same envelope. From rest, a level of 0.5 first lifts it to 0.95,
            // then the second call lets it fall one release step towards 0.5, and that value is
            // the meter reading.
            detect (std::abs ((float)(1.9 * (double)level)));
            meter = detect (std::abs (level));
        }
    }

    // The reading after the last sample; a block without channels or samples leaves it as it was.
    float meter = 0.0f;

private:
    // A gain that glides linearly to a new target over a fixed number of samples.
    struct Ramp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int countdown = 0, steps = 0;

        void prepare (int numSteps)
        {
            steps = numSteps;
            current = target;
            countdown = 0;
        }

        void setTarget (float t)
        {
            // An unchanged target must not restart the countdown, as process sets the targets
            // again in every block.
            if (t == target)
                return;
            // Without steps the value jumps, which also avoids dividing by zero below.
            if (steps <= 0)
            {
                current = target = t;
                countdown = 0;
                return;
            }
            target = t;
            countdown = steps;
            // Measured from the current value, so a new target during a glide bends the line
            // without a jump.
            step = (target - current) / (float)countdown;
        }

        float next()
        {
            if (countdown <= 0)
                return target;
            --countdown;
            // The last step takes the target itself, so rounding does not build up. From 0 to 1 in
            // four steps gives 0.25, 0.5, 0.75 and 1.
            current = countdown > 0 ? current + step : target;
            return current;
        }
    };

    // y = b0 x + s, s = b1 x - a1 y; coefficients normalised by the reciprocal of a0.
    struct FirstOrder
    {
        float b0 = 0, b1 = 0, a1 = 0, state = 0;

        // Leaves state alone, so that a new design in each block does not interrupt the signal.
        // For a constant input the low pass has gain 1 and the high pass gain 0.
        void design (double rate, float cutoff, bool highPass)
        {
            const float n = std::tan (3.14159265358979323846f * cutoff / (float)rate);
            const float a0Inverse = 1.0f / (n + 1.0f);
            b0 = (highPass ? 1.0f : n) * a0Inverse;
            b1 = (highPass ? -1.0f : n) * a0Inverse;
            a1 = (n - 1.0f) * a0Inverse;
        }

        float run (float x)
        {
            const float y = b0 * x + state;
            state = b1 * x - a1 * y;
            return y;
        }
    };

    // The factor 0.05 is 1/20, so -20 dB gives 0.1. At -100 dB and below the result is exactly 0,
    // which makes the lowest dry mix setting silent.
    static float decibelsToGain (float db) { return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f; }

    // Keeps the cutoff below half the sample rate, where the tangent in design would blow up. At
    // 44100 Hz a cutoff of 20000 becomes 19845.
    float limit (float cutoff) const { return std::min (cutoff, 0.45f * (float)sampleRate); }

    // A second-order high pass at 35 Hz with a Q of 0.7071. dc holds three input factors, then two
    // feedback factors; the input factors add up to 0, so a constant offset dies away.
    void designDcBlocker()
    {
        const float n = std::tan (3.14159265358979323846f * 35.0f / (float)sampleRate);
        const float nSquared = n * n;
        const float inverseQ = 1.0f / 0.70710678118654752440f;
        const float c = 1.0f / (1.0f + inverseQ * n + nSquared);
        dc[0] = c;
        dc[1] = c * -2.0f;
        dc[2] = c;
        dc[3] = c * 2.0f * (nSquared - 1.0f);
        dc[4] = c * (1.0f - inverseQ * n + nSquared);
    }

    // s carries the two delayed terms between blocks. The flush test at the end is written as a
    // negation, so a NaN state fails both comparisons and is set to zero too.
    void dcBlock (std::vector<float>& x, float* s)
    {
        for (auto& v : x)
        {
            const float input = v;
            const float y = input * dc[0] + s[0];
            s[0] = input * dc[1] - y * dc[3] + s[1];
            s[1] = input * dc[2] - y * dc[4];
            v = y;
        }
        // The filter flushes tiny states to zero at the end of every block.
        for (int k = 0; k < 2; ++k)
            if (! (s[k] < -1.0e-8f || s[k] > 1.0e-8f))
                s[k] = 0.0f;
    }

    void setCompensation (const ChainParameters& p)
    {
        struct Row
        {
            bool on;
            bool overDriveOff;
            float offset;
        };
        // The first matching row wins, so with several types on the order is T, P1, P2.
        const Row rows[] = { { p.typeT, false, 7 }, { p.typeP1, false, 14 }, { p.typeP2, false, 2 },
                             { p.typeT, true, 17 }, { p.typeP1, true, 12 },  { p.typeP2, true, 17 } };
        for (const auto& row : rows)
        {
            if (row.on && row.overDriveOff == p.overDriveOff)
            {
                outputRamp.setTarget (decibelsToGain (p.outputTrimDb + row.offset));
                // The offset taken off here comes back through the output gain, which also covers
                // the dry signal. With offset 7, -7 and +7 dB cancel, unless the dry gain has
                // already dropped to 0.
                dryRamp.setTarget (decibelsToGain (p.dryMixDb - row.offset));
                return;
            }
        }
        // With no type on, the output ramp keeps its previous target.
        dryRamp.setTarget (1.0f);
    }

    static void applyRamp (Ramp& ramp, Channels& x, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // Taken once per sample and shared by the channels, so they stay in step and the ramp
            // advances by n whatever the channel count.
            const float g = ramp.next();
            for (auto& channel : x)
                channel[(size_t)i] *= g;
        }
    }

    static void constantGain (Channels& x, float g)
    {
        if (g == 1.0f)
            return;
        // A zero gain writes 0 instead of multiplying, which also clears NaN and infinite samples.
        for (auto& channel : x)
            for (auto& v : channel)
                v = g == 0.0f ? 0.0f : v * g;
    }

    // Factor a + i (b - a) / n for sample i, advanced by repeated addition.
    static void gainRamp (Channels& x, float a, float b, int n)
    {
        if (a == b)
            return constantGain (x, a);
        // The end value is not reached inside the block: from 0 to 1 over four samples the factors
        // are 0, 0.25, 0.5 and 0.75, and the next block goes on from 1.
        const float increment = (b - a) / (float)n;
        for (auto& channel : x)
        {
            float g = a;
            for (int i = 0; i < n; ++i)
            {
                channel[(size_t)i] *= g;
                g += increment;
            }
        }
    }

    static void filterFirstOrder (FirstOrder* filters, Channels& x, int n)
    {
        for (int c = 0; c < std::min<int> (2, (int)x.size()); ++c)
            for (int i = 0; i < n; ++i)
                x[(size_t)c][(size_t)i] = filters[c].run (x[(size_t)c][(size_t)i]);
    }

    void runModels (Channels& x, const ChainParameters& p, int n)
    {
        RT_LSTM* channelModels[] = { &modelL, &modelR };
        if (conditioned)
        {
            // This path returns without touching lastDrive, so a later single-input model ramps
            // from the last drive used on the other path.
            constantGain (x, 1.5f);
            for (int c = 0; c < std::min<int> (2, (int)x.size()); ++c)
                channelModels[c]->process (x[(size_t)c].data(), p.drive, x[(size_t)c].data(), n);
            return;
        }

        if (p.drive == lastDrive)
        {
            // A drive of 0.4 gives a gain of 1.
            constantGain (x, 2.5f * p.drive);
        }
        else
        {
            gainRamp (x, 2.5f * lastDrive, 2.5f * p.drive, n);
            lastDrive = p.drive;
        }
        for (int c = 0; c < std::min<int> (2, (int)x.size()); ++c)
            channelModels[c]->process (x[(size_t)c].data(), x[(size_t)c].data(), n);
    }

    void masterOrFade (Channels& x, float output, int n)
    {
        if (fadeInBlocks > 0)
        {
            // With an output of 0.4 the three blocks are silent, rise from 0 to 0.2, then from 0.2
            // to 0.4; after that the gain is constant.
            if (fadeInBlocks >= 3)
                constantGain (x, 0.0f);
            else if (fadeInBlocks == 2)
                gainRamp (x, 0.0f, 0.5f * output, n);
            else
                gainRamp (x, 0.5f * output, output, n);
            --fadeInBlocks;
        }
        else if (output == lastOutput)
        {
            constantGain (x, output);
        }
        else
        {
            gainRamp (x, lastOutput, output, n);
        }
        // Updated during the fade too, so the first block after it continues from the level just
        // reached.
        lastOutput = output;
    }

    float detect (float x)
    {
        // A rise is followed at once, a fall only by the release fraction of the remaining
        // distance.
        const float c = x > envelope ? 1.0f : releaseCoefficient;
        envelope = (x - envelope) * c + envelope;
        return envelope;
    }

    std::vector<std::string> models;
    double sampleRate = 44100.0;
    bool prepared = false, firstBlockDone = false, loaded = false, conditioned = false;
    int fadeInBlocks = 3;
    // Starting points for the first drive and output ramps, used until a block stores its own
    // values.
    float lastDrive = 0.5f, lastOutput = 0.5f;
    RT_LSTM modelL, modelR;
    FirstOrder highPass[2], lowPass[2];
    float dc[5] = {};
    float dcState[2][2] = {};
    Ramp inputRamp, outputRamp, dryRamp;
    float envelope = 0.0f, releaseCoefficient = 0.0f;
};
} // namespace qmtest
