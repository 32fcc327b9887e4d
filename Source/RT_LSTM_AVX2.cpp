// The model's step for 256-bit AVX2 vectors, built with -mavx2 and without FMA.
#include "RT_LSTMVectorStep.h"

#if QM_MODEL_X86_64 // a universal build compiles every file for each processor
namespace LstmKernels
{
const KernelTable avx2Kernels = makeKernelTable<Vec8> ("avx2");
} // namespace LstmKernels
#endif
