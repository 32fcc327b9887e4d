#pragma once

#include "RT_LSTM.h"

// The processor families with vector paths of their own; every other one runs the scalar path.
#if defined(__x86_64__) || defined(_M_X64)
#define QM_MODEL_X86_64 1
#elif defined(__aarch64__) || defined(_M_ARM64)
#define QM_MODEL_ARM64 1
#endif

// The vectorised time step, compiled once per instruction set and chosen at run time.
// Every path gives bit-identical results; tests and benchmarks pick a path explicitly.
namespace LstmKernels
{
enum class Isa
{
    sse2,
    avx2,
    avx512,
    neon,
    scalar // plain C++, built for every processor
};

// Conditioning values of one two-input call: start + (i + 1) * step while active, else target.
struct ConditioningRamp
{
    float start;
    float step;
    float target;
    bool active;
};

struct KernelTable
{
    const char* name;
    void (*processOneInput) (LstmModel<1>& model, const float* in, float* out, int numSamples);
    void (*processTwoInput) (LstmModel<2>& model, const float* in, float* out, int numSamples, ConditioningRamp ramp,
                             float* inputFrame);

    // Two channels through one network's weights, each with its own state: left's weights serve both,
    // so right must hold the same weights. Results are those of two separate calls, bit for bit.
    void (*processOneInputStereo) (LstmModel<1>& left, LstmModel<1>& right, const float* inLeft, float* outLeft,
                                   const float* inRight, float* outRight, int numSamples);
    void (*processTwoInputStereo) (LstmModel<2>& left, LstmModel<2>& right, const float* inLeft, float* outLeft,
                                   const float* inRight, float* outRight, int numSamples, ConditioningRamp rampLeft,
                                   ConditioningRamp rampRight, float* inputFrameLeft, float* inputFrameRight);

    // The activation functions element by element, as the step uses them.
    void (*exponential) (const float* in, float* out, int count);
    void (*sigmoid) (const float* in, float* out, int count);
    void (*tanh) (const float* in, float* out, int count);
};

extern const KernelTable scalarKernels;
#if QM_MODEL_X86_64
extern const KernelTable sse2Kernels;
extern const KernelTable avx2Kernels;
extern const KernelTable avx512Kernels;
#elif QM_MODEL_ARM64
extern const KernelTable neonKernels;
#endif

// A path this build lacks (another processor's) gives the scalar table and is never supported.
const KernelTable& kernelsFor (Isa isa);
bool isSupported (Isa isa);
Isa widestSupported();

// The path RT_LSTM::process uses: the widest the CPU runs, unless overridden.
const KernelTable& shippedKernels();

// Makes RT_LSTM::process use the given path (tests and benchmarks); nullptr restores the automatic choice.
void overrideKernels (const KernelTable* table);
} // namespace LstmKernels
