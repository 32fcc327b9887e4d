// The vector step against the scalar reference, on every instruction-set path, and the behaviour of
// process and reset around it.

#include "ModelTestSupport.h"
#include "RT_LSTM.h"
#include "RandomModel.h"
#include "ReferenceLstm.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>

using LstmKernels::Isa;
using modeltest::sameBits;

namespace
{
using modeltest::networkCases;
// Loads the weights through a model file, as the plug-in does.
std::unique_ptr<RT_LSTM> loadedModel (const reference::ModelWeights& weights)
{
    // The folder object ends with this function, so the model has to have taken what it needs from
    // the file by the time load_json returns.
    modeltest::ScratchFolder folder;
    auto model = std::make_unique<RT_LSTM>();
    model->load_json (folder.write ("model.json", reference::toModelFileText (weights)).c_str());
    return model;
}

// Uneven block sizes so the state is carried across calls of every length.
const int blockSizes[] = { 1, 7, 64, 512, 3, 333 };

// Empty on purpose: the fixture exists to carry the instruction-set parameter, and each TEST_P
// below runs once for every value listed in the instantiation further down.
class VectorStepOnEveryPath : public testing::TestWithParam<Isa>
{
};

TEST_P (VectorStepOnEveryPath, OneInputMatchesReferenceBitForBitOutOfPlaceAndInPlace)
{
    // The skip has to come before the kernels are selected, so that a processor is not asked to
    // run instructions it lacks.
    QM_SKIP_UNLESS_SUPPORTED (GetParam());
    // Must be a named local: an unnamed temporary would end at the semicolon, and the rest of the
    // test would run without the selected kernels.
    modeltest::ScopedKernels path (GetParam());

    for (const auto& network : networkCases)
    {
        SCOPED_TRACE (network.name);
        const auto weights = reference::randomWeights (1, network.seed, network.weightScale);
        auto model = loadedModel (weights);
        // The reference takes the weights straight from memory while the model reads them from
        // text, so the comparison also requires that the file format gives back each float
        // exactly.
        reference::ReferenceLstm expected (weights);

        // The block table adds up to 920 samples, so 4096 samples are four full passes (3680) plus
        // 1, 7, 64 and a last block of 344.
        auto input = modeltest::randomSignal (4 * 1024, network.seed + 100, network.inputAmplitude);
        std::vector<float> want (input.size()), got (input.size());
        size_t offset = 0;

        for (int round = 0; offset < input.size(); ++round)
        {
            // Clips the final block to what is left: in round 27 the table says 512 but only 344
            // samples remain. Without this the calls would run past both vectors.
            const auto n = std::min<size_t> ((size_t)blockSizes[round % std::size (blockSizes)], input.size() - offset);
            expected.process (input.data() + offset, want.data() + offset, (int)n);

            // The table has six entries, so odd and even rounds stay tied to block sizes: 1, 64
            // and 3 run out of place, while 7, 512 and 333 run in place.
            if (round % 2 == 0)
            {
                model->process (input.data() + offset, got.data() + offset, (int)n);
            }
            else
            {
                // The input goes into the output buffer first, so that the call below reads and
                // writes the same memory while the original signal stays intact for the reference.
                std::copy (input.begin() + (long)offset, input.begin() + (long)(offset + n),
                           got.begin() + (long)offset);
                model->process (got.data() + offset, got.data() + offset, (int)n);
            }

            offset += n;
        }

        // One comparison over the whole signal is enough, because an error in the recurrent state
        // of an early block feeds into the blocks after it.
        EXPECT_TRUE (sameBits (want, got));
    }
}

TEST_P (VectorStepOnEveryPath, TwoInputMatchesReferenceBitForBitWithRampsAndHolds)
{
    QM_SKIP_UNLESS_SUPPORTED (GetParam());
    modeltest::ScopedKernels path (GetParam());

    // Changing, repeated and negative conditioning values; ramps over blocks of different lengths.
    const float conditioning[] = { 0.5f, 0.5f, -1.25f, 0.3f, 0.3f, 2.0f, 0.0f };

    for (const auto& network : networkCases)
    {
        SCOPED_TRACE (network.name);
        const auto weights = reference::randomWeights (2, network.seed + 50, network.weightScale);
        auto model = loadedModel (weights);
        reference::ReferenceLstm expected (weights);

        // Block sizes repeat every 6 calls and conditioning values every 7, so no pairing of the
        // two comes back before call 42 and these 28 calls are 28 different combinations.
        for (int call = 0; call < 28; ++call)
        {
            const int n = blockSizes[call % std::size (blockSizes)];
            // Call 0 ramps to 0.5 within a single sample, call 1 holds 0.5 over 7, call 3 ramps
            // from -1.25 to 0.3 over 512, and call 4 holds 0.3 over 3.
            const float p = conditioning[call % std::size (conditioning)];
            const auto input =
                modeltest::randomSignal ((size_t)n, network.seed + (unsigned)call, network.inputAmplitude);
            // The output starts as a copy of the input so that odd calls can run in place; even
            // calls simply overwrite it.
            std::vector<float> want (input.size()), got (input);

            expected.process (input.data(), p, want.data(), n);

            if (call % 2 == 0)
                model->process (input.data(), p, got.data(), n);
            else
                model->process (got.data(), p, got.data(), n);

            // Stops at the first differing call, since state carries over and later calls would
            // mostly repeat the same failure.
            ASSERT_TRUE (sameBits (want, got)) << "call " << call;
        }
    }
}

// Two channels through one shared step: each must come out exactly as from its own reference, with
// different signals, in place and out of place, over calls of every length.
TEST_P (VectorStepOnEveryPath, StereoOneInputMatchesTwoReferencesBitForBit)
{
    QM_SKIP_UNLESS_SUPPORTED (GetParam());
    modeltest::ScopedKernels path (GetParam());

    for (const auto& network : networkCases)
    {
        SCOPED_TRACE (network.name);
        const auto weights = reference::randomWeights (1, network.seed, network.weightScale);
        // Both models get the same weights but keep their own state, which is what lets one step
        // serve two channels.
        auto left = loadedModel (weights);
        auto right = loadedModel (weights);
        reference::ReferenceLstm expectedLeft (weights), expectedRight (weights);

        // The two channels use different seeds; with equal signals, swapped or mixed channels
        // would go unnoticed. The 2048 samples make two passes of 920, then 1, 7, 64 and a final
        // 136.
        const auto inLeft = modeltest::randomSignal (2 * 1024, network.seed + 200, network.inputAmplitude);
        const auto inRight = modeltest::randomSignal (2 * 1024, network.seed + 300, network.inputAmplitude);
        std::vector<float> wantLeft (inLeft.size()), wantRight (inRight.size());
        // Filled with the input because even rounds process in place here. Odd rounds read the
        // untouched signals and write to the separate out vectors.
        std::vector<float> gotLeft (inLeft), gotRight (inRight);
        std::vector<float> outLeft (inLeft.size()), outRight (inRight.size());
        size_t offset = 0;

        for (int round = 0; offset < inLeft.size(); ++round)
        {
            const auto n =
                std::min<size_t> ((size_t)blockSizes[round % std::size (blockSizes)], inLeft.size() - offset);
            expectedLeft.process (inLeft.data() + offset, wantLeft.data() + offset, (int)n);
            expectedRight.process (inRight.data() + offset, wantRight.data() + offset, (int)n);

            // In place on even rounds, the reverse of the one-input test, so here sizes 1, 64 and
            // 3 are the ones that run in place.
            if (round % 2 == 0)
                RT_LSTM::processStereo (*left, gotLeft.data() + offset, gotLeft.data() + offset, *right,
                                        gotRight.data() + offset, gotRight.data() + offset, (int)n);
            else
                RT_LSTM::processStereo (*left, inLeft.data() + offset, outLeft.data() + offset, *right,
                                        inRight.data() + offset, outRight.data() + offset, (int)n);

            // Gathers the out-of-place results into the vectors compared at the end. Until this
            // copy, those slices of gotLeft and gotRight still hold the input.
            if (round % 2 != 0)
            {
                std::copy_n (outLeft.begin() + (long)offset, n, gotLeft.begin() + (long)offset);
                std::copy_n (outRight.begin() + (long)offset, n, gotRight.begin() + (long)offset);
            }

            offset += n;
        }

        EXPECT_TRUE (sameBits (wantLeft, gotLeft)) << "left";
        EXPECT_TRUE (sameBits (wantRight, gotRight)) << "right";
    }
}

TEST_P (VectorStepOnEveryPath, StereoTwoInputMatchesTwoSeparateModelsWithRampsAndHolds)
{
    QM_SKIP_UNLESS_SUPPORTED (GetParam());
    modeltest::ScopedKernels path (GetParam());
    const float conditioning[] = { 0.5f, 0.5f, -1.25f, 0.3f, 0.3f, 2.0f, 0.0f };

    for (const auto& network : networkCases)
    {
        SCOPED_TRACE (network.name);
        const auto weights = reference::randomWeights (2, network.seed + 50, network.weightScale);
        auto left = loadedModel (weights), right = loadedModel (weights);
        // Models run one channel at a time give the expected result here. The two-input test above
        // holds a single model with these same weights to the reference, and using real models
        // also makes their ramp fields available for comparison.
        auto soloLeft = loadedModel (weights), soloRight = loadedModel (weights);

        for (int call = 0; call < 28; ++call)
        {
            const int n = blockSizes[call % std::size (blockSizes)];
            const float p = conditioning[call % std::size (conditioning)];
            const auto inLeft =
                modeltest::randomSignal ((size_t)n, network.seed + (unsigned)call, network.inputAmplitude);
            // Left seeds run from the network seed up to 27 above it; the offset of 1000 keeps the
            // right channel's seeds clear of that range.
            const auto inRight =
                modeltest::randomSignal ((size_t)n, network.seed + 1000 + (unsigned)call, network.inputAmplitude);
            std::vector<float> wantLeft (inLeft.size()), wantRight (inRight.size());
            std::vector<float> gotLeft (inLeft), gotRight (inRight);

            soloLeft->process (inLeft.data(), p, wantLeft.data(), n);
            soloRight->process (inRight.data(), p, wantRight.data(), n);
            // One conditioning value serves both channels, so both models must go through the same
            // ramp.
            RT_LSTM::processStereo (*left, gotLeft.data(), gotLeft.data(), *right, gotRight.data(), gotRight.data(), p,
                                    n);

            ASSERT_TRUE (sameBits (wantLeft, gotLeft)) << "left, call " << call;
            ASSERT_TRUE (sameBits (wantRight, gotRight)) << "right, call " << call;

            // Loops over pointers because an initializer list would have to copy the unique_ptrs,
            // which cannot be copied. The address then tells which stereo model belongs to the
            // solo one.
            for (const auto* pair : { &soloLeft, &soloRight })
            {
                const auto& solo = **pair;
                const auto& stereo = pair == &soloLeft ? *left : *right;
                // A wrong ramp field might not show in this call's output but would spoil the
                // start of the next one, so the fields are compared after each call. Floats go
                // through their bits, so 0.0 and -0.0 count as different.
                EXPECT_EQ (solo.isRamping, stereo.isRamping);
                EXPECT_EQ (modeltest::bitsOf (solo.lastConditioning), modeltest::bitsOf (stereo.lastConditioning));
                EXPECT_EQ (modeltest::bitsOf (solo.conditioningStep), modeltest::bitsOf (stereo.conditioningStep));
                EXPECT_EQ (modeltest::bitsOf (solo.inputFrame[0]), modeltest::bitsOf (stereo.inputFrame[0]));
                EXPECT_EQ (modeltest::bitsOf (solo.inputFrame[1]), modeltest::bitsOf (stereo.inputFrame[1]));
            }
        }
    }
}

TEST_P (VectorStepOnEveryPath, ActivationsMatchReferenceOverEveryRange)
{
    QM_SKIP_UNLESS_SUPPORTED (GetParam());
    // The functions are called straight from the table, so no kernels need to be selected for this
    // test.
    const auto& kernels = LstmKernels::kernelsFor (GetParam());

    // Magnitudes from denormal to far beyond saturation, both signs; counts not a multiple of any width.
    std::vector<float> z;
    std::mt19937 generator (5);

    // Nine ranges of 5001 values give 45045 in total, which leaves a remainder of 1 for groups of
    // 4 and of 5 for groups of 8 or 16, so the leftover elements are exercised too.
    for (float scale : { 1e-40f, 1e-6f, 0.1f, 0.7f, 3.0f, 20.0f, 50.0f, 100.0f, 1e6f })
    {
        std::uniform_real_distribution<float> value (-scale, scale);

        for (int i = 0; i < 5001; ++i)
            z.push_back (value (generator));
    }

    std::vector<float> want (z.size()), got (z.size());

    for (size_t i = 0; i < z.size(); ++i)
        want[i] = reference::sigmoid (z[i]);
    kernels.sigmoid (z.data(), got.data(), (int)z.size());
    EXPECT_TRUE (sameBits (want, got)) << "sigmoid";

    for (size_t i = 0; i < z.size(); ++i)
        want[i] = reference::tanh (z[i]);
    kernels.tanh (z.data(), got.data(), (int)z.size());
    EXPECT_TRUE (sameBits (want, got)) << "tanh";

    // The exponential is used only where the sigmoid and tanh do not saturate.
    for (auto& v : z)
        v = std::fmod (v, 88.0f);
    // After the fmod, values below 88 in magnitude are unchanged and 100 has become 12, sign kept.
    // e to the power 88 is about 1.65e38, still below the largest float, so the results do not
    // overflow.
    for (size_t i = 0; i < z.size(); ++i)
        want[i] = reference::exponential (z[i]);
    kernels.exponential (z.data(), got.data(), (int)z.size());
    EXPECT_TRUE (sameBits (want, got)) << "exponential";
}

INSTANTIATE_TEST_SUITE_P (Paths, VectorStepOnEveryPath, testing::ValuesIn (modeltest::allIsas), modeltest::isaName);

// What the operating system says this CPU runs, read apart from the code under test.
std::set<std::string> cpuFlagsFromTheSystem()
{
    // If the file cannot be opened, the first getline fails and the function returns an empty set.
    std::ifstream cpuinfo ("/proc/cpuinfo");
    std::string line;
    while (std::getline (cpuinfo, line))
    {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. The first matching line is used and the entries of further processors are
        // not read.
        if (line.rfind ("flags", 0) != 0)
            continue;
        std::istringstream words (line.substr (line.find (':') + 1));
        // Splits on whitespace into whole words, so a lookup of avx512f cannot be satisfied by a
        // longer flag that merely begins with it.
        return { std::istream_iterator<std::string> (words), std::istream_iterator<std::string>() };
    }
    return {};
}

TEST (ModelDispatch, ShippedPathIsTheWidestTheSystemReports)
{
#if ! QM_MODEL_X86_64
    // Every other processor has one path: NEON on arm64, the plain C++ step elsewhere.
#if QM_MODEL_ARM64
    const auto expected = Isa::neon;
#else
    const auto expected = Isa::scalar;
#endif
    EXPECT_EQ (LstmKernels::widestSupported(), expected);
    // Compares addresses, not contents: the shipped table must be the very object that kernelsFor
    // returns for this path.
    EXPECT_EQ (&LstmKernels::shippedKernels(), &LstmKernels::kernelsFor (expected));
#else
    const auto flags = cpuFlagsFromTheSystem();
    // An empty set means the flags are unknown. Going on would wrongly expect the sse2 path on any
    // processor.
    if (flags.empty())
        GTEST_SKIP() << "no CPU flags in /proc/cpuinfo";

    // Asked from widest to narrowest, because a processor with avx512f normally lists avx2 as well
    // and would otherwise be taken for the narrower path. SSE2 needs no test, being part of every
    // x86-64 processor.
    const auto expected = flags.count ("avx512f") != 0 ? Isa::avx512
                          : flags.count ("avx2") != 0  ? Isa::avx2
                                                       : Isa::sse2;
    EXPECT_EQ (LstmKernels::widestSupported(), expected);
    EXPECT_EQ (&LstmKernels::shippedKernels(), &LstmKernels::kernelsFor (expected));
#endif
}

// RT_LSTM::process runs whatever path is shipped: a table that records its calls sees both variants.
TEST (ModelDispatch, ProcessRunsTheShippedPath)
{
    // Static so that the lambdas below can use them without a capture; a lambda that captures does
    // not convert to a plain function pointer.
    static int oneInputCalls, twoInputCalls;
    static const LstmKernels::KernelTable* shipped;
    // Statics outlive the test, so the counts are cleared by hand in case it runs more than once
    // in one process.
    oneInputCalls = twoInputCalls = 0;
    shipped = &LstmKernels::shippedKernels();
    // A copy of the table: the entries not replaced keep their shipped functions, and the shipped
    // table itself is not changed.
    auto spy = *shipped;
    spy.processOneInput = [] (LstmModel<1>& m, const float* in, float* out, int n)
    {
        ++oneInputCalls;
        // Forwards to the real step, so the model still produces its output while being counted.
        shipped->processOneInput (m, in, out, n);
    };
    spy.processTwoInput =
        [] (LstmModel<2>& m, const float* in, float* out, int n, LstmKernels::ConditioningRamp r, float* frame)
    {
        ++twoInputCalls;
        shipped->processTwoInput (m, in, out, n, r, frame);
    };

    modeltest::ScratchFolder folder;
    RT_LSTM one, two;
    one.load_json (
        folder.write ("one.json", reference::toModelFileText (reference::randomWeights (1, 31, 0.6f))).c_str());
    two.load_json (
        folder.write ("two.json", reference::toModelFileText (reference::randomWeights (2, 32, 0.6f))).c_str());
    const auto input = modeltest::randomSignal (64, 4, 1.0f);
    std::vector<float> output (input.size());

    LstmKernels::overrideKernels (&spy);
    one.process (input.data(), output.data(), (int)input.size());
    two.process (input.data(), 0.3f, output.data(), (int)input.size());
    // The override points at a local, so it has to be lifted before spy goes out of scope. Nothing
    // between the two override calls returns early.
    LstmKernels::overrideKernels (nullptr);

    // Exactly one call for 64 samples: process hands the whole block to the kernel instead of
    // calling it per sample.
    EXPECT_EQ (oneInputCalls, 1);
    EXPECT_EQ (twoInputCalls, 1);
}

TEST (ModelProcess, NeverLoadedModelPassesInputThroughInBothVariants)
{
    RT_LSTM model;
    const auto input = modeltest::randomSignal (300, 1, 5.0f);
    // The outputs start as zeros, so a process that returned without writing would fail the
    // comparison too.
    std::vector<float> oneInput (input.size()), twoInput (input.size());

    model.process (input.data(), oneInput.data(), (int)input.size());
    model.process (input.data(), 0.7f, twoInput.data(), (int)input.size());

    for (size_t i = 0; i < input.size(); ++i)
    {
        EXPECT_EQ (oneInput[i], input[i]);
        EXPECT_EQ (twoInput[i], input[i]);
    }
}

TEST (ModelProcess, EmptyOrNegativeCountTouchesNothingButTwoInputKeepsConditioning)
{
    const auto weights1 = reference::randomWeights (1, 21, 0.6f);
    const auto weights2 = reference::randomWeights (2, 22, 0.6f);
    modeltest::ScratchFolder folder;
    RT_LSTM model;
    model.load_json (folder.write ("two.json", reference::toModelFileText (weights2)).c_str());
    // Loading the one-input file second leaves the two-input network in place, so this one object
    // can run both variants below.
    model.load_json (folder.write ("one.json", reference::toModelFileText (weights1)).c_str());
    const auto warmUp = modeltest::randomSignal (16, 2, 1.0f);
    std::vector<float> scratch (warmUp.size());
    // Moves both networks away from their starting state and sets the last conditioning to 0.4, so
    // that an unwanted reset or step would be visible.
    model.process (warmUp.data(), scratch.data(), 16);
    model.process (warmUp.data(), 0.4f, scratch.data(), 16);
    // A snapshot taken before the empty calls, used below as the expected continuation.
    const auto untouched = std::make_unique<RT_LSTM> (model);

    for (int n : { 0, -1, -512 })
    {
        std::vector<float> buffer (8, 123.0f);
        model.process (buffer.data(), buffer.data(), n);
        // The counts 0, -1 and -512 give conditioning values of -1, -1.25 and -129. Each differs
        // from the one before, so the check below proves that every call stored its value.
        model.process (buffer.data(), 0.25f * (float)n - 1.0f, buffer.data(), n);

        EXPECT_EQ (std::vector<float> (8, 123.0f), buffer);
        EXPECT_EQ (model.lastConditioning, 0.25f * (float)n - 1.0f);
    }

    // The recurrent state did not move: both networks continue exactly like the untouched copy.
    const auto input = modeltest::randomSignal (64, 3, 1.0f);
    std::vector<float> want (input.size()), got (input.size());
    untouched->process (input.data(), want.data(), (int)input.size());
    model.process (input.data(), got.data(), (int)input.size());
    EXPECT_TRUE (sameBits (want, got));

    // The snapshot still holds 0.4 while the model holds -129. Without this line the two ramps to
    // 0.9 would start from different values and the outputs would differ for that reason alone.
    untouched->lastConditioning = model.lastConditioning;
    untouched->process (input.data(), 0.9f, want.data(), (int)input.size());
    model.process (input.data(), 0.9f, got.data(), (int)input.size());
    EXPECT_TRUE (sameBits (want, got));
}

TEST (ModelProcess, TwoInputRampSpreadsAChangeOverTheCallThenHolds)
{
    const auto weights = reference::randomWeights (2, 31, 0.8f);
    auto model = loadedModel (weights);
    reference::ReferenceLstm stepByStep (weights);
    const float input[4] = { 0.1f, -0.2f, 0.3f, -0.4f };

    // Takes the conditioning that each of the four samples should see, while process itself is
    // given just the target 0.5. The reference to an array of four lets a braced list be passed
    // and fixes its length.
    const auto expectCall = [&] (const float (&conditioning)[4])
    {
        float want[4], got[4];

        for (int i = 0; i < 4; ++i)
        {
            const float x[2] = { input[i], conditioning[i] };
            // The step returns the network's output alone; the input sample is added on top, as
            // process does.
            want[i] = stepByStep.step (x) + input[i];
        }

        model->process (input, 0.5f, got, 4);

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (modeltest::bitsOf (want[i]), modeltest::bitsOf (got[i])) << "sample " << i;

        // After a call the frame still holds the last sample and the last conditioning value that
        // were fed to the network.
        EXPECT_EQ (model->inputFrame[0], input[3]);
        EXPECT_EQ (model->inputFrame[1], conditioning[3]);
    };

    // From the initial 0 to 0.5 over four samples is a step of 0.125. The first sample is already
    // one step along and the last lands on the target; all four values are exact in binary, so
    // comparing bits is fair.
    expectCall ({ 0.125f, 0.25f, 0.375f, 0.5f });
    EXPECT_TRUE (model->isRamping);
    // The target equals the previous value, so it is held for the whole call and the ramp flag
    // goes off.
    expectCall ({ 0.5f, 0.5f, 0.5f, 0.5f });
    EXPECT_FALSE (model->isRamping);
}

TEST (ModelProcess, NanConditioningCountsAsAChange)
{
    const auto weights = reference::randomWeights (2, 41, 0.8f);
    auto model = loadedModel (weights);
    const float input[3] = { 0.1f, 0.2f, 0.3f };
    float output[3];
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // NaN compares unequal to everything, so it registers as a change from the initial value and
    // is then stored as the last conditioning.
    model->process (input, nan, output, 3);
    EXPECT_TRUE (model->isRamping);
    EXPECT_TRUE (std::isnan (model->lastConditioning));

    // The previous value is NaN, so even a return to a number ramps, from NaN.
    model->process (input, 0.5f, output, 3);
    EXPECT_TRUE (model->isRamping);
    EXPECT_TRUE (std::isnan (output[0]));
}

TEST (ModelProcess, StateCarriesOverBetweenCalls)
{
    const auto weights = reference::randomWeights (1, 51, 0.6f);
    auto whole = loadedModel (weights);
    auto split = loadedModel (weights);
    const auto input = modeltest::randomSignal (1000, 4, 1.0f);
    std::vector<float> once (input.size()), twice (input.size());

    whole->process (input.data(), once.data(), 1000);
    split->process (input.data(), twice.data(), 500);
    // Picks up at sample 500 with the state left by the first half, so the two calls must add up
    // to the single call of 1000.
    split->process (input.data() + 500, twice.data() + 500, 500);

    EXPECT_TRUE (sameBits (once, twice));
}

template <int numInputs>
bool stateIsZero (const LstmModel<numInputs>& network)
{
    // Tests the bits, so a negative zero does not pass as cleared.
    const auto zero = [] (float v) { return modeltest::bitsOf (v) == 0; };
    return std::all_of (std::begin (network.hiddenState), std::end (network.hiddenState), zero) &&
           std::all_of (std::begin (network.cellState), std::end (network.cellState), zero);
}

TEST (ModelReset, ClearsOnlyTheStateOfTheNetworkLastLoaded)
{
    modeltest::ScratchFolder folder;
    const auto one = folder.write ("one.json", reference::toModelFileText (reference::randomWeights (1, 61, 0.6f)));
    const auto two = folder.write ("two.json", reference::toModelFileText (reference::randomWeights (2, 62, 0.6f)));
    const auto input = modeltest::randomSignal (32, 5, 1.0f);
    std::vector<float> output (input.size());

    for (int lastLoaded : { 1, 2 })
    {
        SCOPED_TRACE (lastLoaded);
        RT_LSTM model;
        // Loads the other network first and the one under test last, so both hold weights and
        // lastLoaded decides which one reset applies to.
        model.load_json ((lastLoaded == 1 ? two : one).c_str());
        model.load_json ((lastLoaded == 1 ? one : two).c_str());
        model.process (input.data(), output.data(), (int)input.size());
        model.process (input.data(), 0.4f, output.data(), (int)input.size());
        // Without state in both networks beforehand, the checks after reset would prove nothing,
        // so the test stops here if either is still zero.
        ASSERT_FALSE (stateIsZero (model.oneInputModel));
        ASSERT_FALSE (stateIsZero (model.twoInputModel));
        const auto before = std::make_unique<RT_LSTM> (model);

        model.reset();

        // Each comparison works both ways: the network loaded last must be cleared, and the other
        // must keep its state.
        EXPECT_EQ (stateIsZero (model.oneInputModel), lastLoaded == 1);
        EXPECT_EQ (stateIsZero (model.twoInputModel), lastLoaded == 2);
        EXPECT_EQ (model.inputSize, lastLoaded);
        // Reset leaves the conditioning alone: the last value stays at 0.4, so the next two-input
        // call ramps from there.
        EXPECT_EQ (model.lastConditioning, before->lastConditioning);
        EXPECT_EQ (model.conditioningStep, before->conditioningStep);

        // Weights survive: after resetting the copy too, both run identically.
        before->reset();
        std::vector<float> want (input.size()), got (input.size());
        // The one-input network runs in both rounds. When the two-input file was loaded last,
        // reset did not touch this network, so both copies continue from the same warmed-up state.
        before->process (input.data(), want.data(), (int)input.size());
        model.process (input.data(), got.data(), (int)input.size());
        EXPECT_TRUE (sameBits (want, got));
    }
}

TEST (ModelValue, CopyCarriesWeightsAndState)
{
    auto original = loadedModel (reference::randomWeights (1, 71, 0.6f));
    const auto input = modeltest::randomSignal (256, 6, 1.0f);
    std::vector<float> warmUp (input.size());
    original->process (input.data(), warmUp.data(), 128);

    // Copied after 128 samples, so the state must come along with the weights. The original runs
    // first below; if the two shared state, that run would move it and the copy's output would
    // differ.
    auto copy = std::make_unique<RT_LSTM> (*original);
    // Sized for 256 samples although 128 are written; the rest stays zero in both vectors and does
    // not affect the comparison.
    std::vector<float> want (input.size()), got (input.size());
    original->process (input.data() + 128, want.data(), 128);
    copy->process (input.data() + 128, got.data(), 128);

    EXPECT_TRUE (sameBits (want, got));
}
} // namespace
