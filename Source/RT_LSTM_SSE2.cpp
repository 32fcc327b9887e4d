// The model's step for 128-bit SSE2 vectors (every x86-64 CPU).
#include "RT_LSTMVectorStep.h"

#if QM_MODEL_X86_64 // a universal build compiles every file for each processor
namespace LstmKernels
{
const KernelTable sse2Kernels = makeKernelTable<Vec4> ("sse2");
} // namespace LstmKernels
#endif
