// The model's step for 128-bit SSE2 vectors (every x86-64 CPU).
#include "RT_LSTMVectorStep.h"

namespace LstmKernels
{
const KernelTable sse2Kernels = makeKernelTable<Vec4> ("sse2");
} // namespace LstmKernels
