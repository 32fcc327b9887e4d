// The model's step for 512-bit AVX-512 vectors, built with -mavx512f and without FMA.
#include "RT_LSTMVectorStep.h"

#if QM_MODEL_X86_64 // a universal build compiles every file for each processor
namespace LstmKernels
{
const KernelTable avx512Kernels = makeKernelTable<Vec16> ("avx512");
} // namespace LstmKernels
#endif
