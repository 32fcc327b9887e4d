// ns per sample and channel of one-input RT_LSTM::process on 512-sample blocks at 48 kHz: the shipped
// path, each instruction-set path forced, one channel and two channels sharing a step, and the plain
// scalar reference, in one run, with the speed-ups printed at the end.

#include "RT_LSTM.h"
#include "RT_LSTMKernels.h"
#include "RandomModel.h"
#include "ReferenceLstm.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Length of each process call. reportPerSample multiplies by it, so the figures stay per sample
// when it changes.
constexpr int blockSize = 512;
// One set of weights serves both sides: loadedModel writes it to a model file for RT_LSTM, and
// scalarReference hands it to ReferenceLstm directly. The speed-ups therefore compare the same
// network.
const auto weights = reference::randomWeights (1, 2026, 0.5f);

std::vector<float> testBlock()
{
    std::mt19937 generator (1);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    std::vector<float> block (blockSize);

    for (int i = 0; i < blockSize; ++i)
        block[(size_t)i] = 0.5f * std::sin (6.2831853f * 220.0f * (float)i / 48000.0f) + noise (generator);

    return block;
}

// load_json takes a path, so the weights go through a temporary file. The process id in its name
// keeps two benchmark runs at the same time from overwriting each other's file.
std::unique_ptr<RT_LSTM> loadedModel()
{
    const auto path =
        std::filesystem::temp_directory_path() / ("quillmere-bench-" + std::to_string (::getpid()) + ".json");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_json opens it. A named stream could still hold unwritten text at that
    // point.
    std::ofstream (path) << reference::toModelFileText (weights);
    auto model = std::make_unique<RT_LSTM>();
    model->load_json (path.c_str());
    std::filesystem::remove (path);
    return model;
}

// Call it after the timing loop, because iterations() is 0 before the loop starts. The rate flag
// divides the count by the elapsed time and the invert flag turns that over: 1000 stereo
// iterations are 1000 * 512 * 2 = 1,024,000 samples, and if they take 0.01024 s the counter reads
// 1e-8 s, or 10 ns.
void reportPerSample (benchmark::State& state, int channels = 1)
{
    // Seconds per sample and channel; the console shows it with an SI prefix (n for nanoseconds).
    state.counters["per_sample"] = benchmark::Counter ((double)state.iterations() * blockSize * channels,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void shippedProcess (benchmark::State& state)
{
    // Loading the model and making the buffers stay outside the loop, so file access and
    // allocation are not timed.
    auto model = loadedModel();
    const auto input = testBlock();
    std::vector<float> output (input.size());

    for (auto _ : state)
    {
        model->process (input.data(), output.data(), blockSize);
        // Lets the output pointer escape; together with ClobberMemory the compiler must then treat
        // the written samples as read and cannot drop the work.
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    state.SetLabel (LstmKernels::shippedKernels().name);
    reportPerSample (state);
}

void forcedPath (benchmark::State& state, LstmKernels::Isa isa)
{
    // Must come before the kernels run, since executing instructions the CPU lacks would end the
    // whole process. The skipped run is marked as an error, and ReportRuns leaves such runs out of
    // the ratios.
    if (! LstmKernels::isSupported (isa))
    {
        state.SkipWithError ("not supported by this CPU");
        return;
    }

    auto model = loadedModel();
    const auto& kernels = LstmKernels::kernelsFor (isa);
    const auto input = testBlock();
    std::vector<float> output (input.size());

    for (auto _ : state)
    {
        // Calls the chosen kernel on the model's inner data, going round RT_LSTM::process and its
        // own choice of path.
        kernels.processOneInput (model->oneInputModel, input.data(), output.data(), blockSize);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    reportPerSample (state);
}

void shippedStereo (benchmark::State& state)
{
    // Each channel has its own model and its own output; only the input block is shared.
    auto left = loadedModel(), right = loadedModel();
    const auto input = testBlock();
    std::vector<float> outLeft (input.size()), outRight (input.size());

    for (auto _ : state)
    {
        RT_LSTM::processStereo (*left, input.data(), outLeft.data(), *right, input.data(), outRight.data(), blockSize);
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }

    state.SetLabel (LstmKernels::shippedKernels().name);
    // Two channels make 1024 samples per iteration, so a stereo step that takes as long as a mono
    // one shows half the time per sample.
    reportPerSample (state, 2);
}

void forcedStereo (benchmark::State& state, LstmKernels::Isa isa)
{
    if (! LstmKernels::isSupported (isa))
    {
        state.SkipWithError ("not supported by this CPU");
        return;
    }

    auto left = loadedModel(), right = loadedModel();
    const auto& kernels = LstmKernels::kernelsFor (isa);
    const auto input = testBlock();
    std::vector<float> outLeft (input.size()), outRight (input.size());

    for (auto _ : state)
    {
        kernels.processOneInputStereo (left->oneInputModel, right->oneInputModel, input.data(), outLeft.data(),
                                       input.data(), outRight.data(), blockSize);
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }

    reportPerSample (state, 2);
}

void scalarReference (benchmark::State& state)
{
    // Its time is the numerator of every printed speed-up, and printRatios finds it under the name
    // ScalarReference.
    reference::ReferenceLstm model (weights);
    const auto input = testBlock();
    std::vector<float> output (input.size());

    for (auto _ : state)
    {
        model.process (input.data(), output.data(), blockSize);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    reportPerSample (state);
}

// Remembers ns per sample of each run so the speed-ups over the scalar reference can be printed.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Colour is used only when the output is a terminal, so a redirected log holds no escape
    // codes.
    RatioReporter()
        : ConsoleReporter (::isatty (STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        // One figure per benchmark: the run itself, or the median when repetitions are asked for.
        for (const auto& run : runs)
        {
            const auto counter = run.counters.find ("per_sample");
            // With repetitions, the single runs and the median share one run name, so the median,
            // reported after them, replaces their value in the map.
            const bool isFigure = run.run_type == Run::RT_Iteration || run.aggregate_name == "median";

            if (! run.error_occurred && counter != run.counters.end() && isFigure)
                nsPerSample[run.run_name.str()] = counter->second.value * 1e9;
        }
    }

    void printRatios() const
    {
        const auto scalar = nsPerSample.find ("ScalarReference");

        // Without a reference time, for example when a filter leaves ScalarReference out, there is
        // nothing to divide by and no table is printed.
        if (scalar == nsPerSample.end())
            return;

        std::printf ("\nns per sample and channel, and speed-up over the scalar reference (%.1f ns):\n",
                     scalar->second);

        // A path at 10 ns against a reference at 40 ns prints 4.00x, and the reference itself
        // prints 1.00x. The map orders the lines by name.
        for (const auto& [name, ns] : nsPerSample)
            std::printf ("  %-24s %8.1f ns  %6.2fx\n", name.c_str(), ns, scalar->second / ns);
    }

private:
    std::map<std::string, double> nsPerSample;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::RegisterBenchmark ("ShippedProcess", shippedProcess);
    benchmark::RegisterBenchmark ("Path/sse2", forcedPath, LstmKernels::Isa::sse2);
    benchmark::RegisterBenchmark ("Path/avx2", forcedPath, LstmKernels::Isa::avx2);
    benchmark::RegisterBenchmark ("Path/avx512", forcedPath, LstmKernels::Isa::avx512);
    benchmark::RegisterBenchmark ("Path/neon", forcedPath, LstmKernels::Isa::neon);
    // The scalar kernel of the shipped code, a different implementation from the ScalarReference
    // benchmark below.
    benchmark::RegisterBenchmark ("Path/scalar", forcedPath, LstmKernels::Isa::scalar);
    benchmark::RegisterBenchmark ("ShippedStereo", shippedStereo);
    benchmark::RegisterBenchmark ("Stereo/sse2", forcedStereo, LstmKernels::Isa::sse2);
    benchmark::RegisterBenchmark ("Stereo/avx2", forcedStereo, LstmKernels::Isa::avx2);
    benchmark::RegisterBenchmark ("Stereo/avx512", forcedStereo, LstmKernels::Isa::avx512);
    benchmark::RegisterBenchmark ("Stereo/neon", forcedStereo, LstmKernels::Isa::neon);
    benchmark::RegisterBenchmark ("Stereo/scalar", forcedStereo, LstmKernels::Isa::scalar);
    benchmark::RegisterBenchmark ("ScalarReference", scalarReference);

    benchmark::Initialize (&argc, argv);

    // Has to outlive the run: it collects the times while the benchmarks report, and printRatios
    // reads them afterwards.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
