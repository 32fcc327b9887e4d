// The model's step for 128-bit NEON vectors (every arm64 CPU), built without FMA.
#include "RT_LSTMVectorStep.h"

#if QM_MODEL_ARM64 // a universal build compiles every file for each processor
namespace LstmKernels
{
const KernelTable neonKernels = makeKernelTable<Vec4> ("neon");
} // namespace LstmKernels
#endif
