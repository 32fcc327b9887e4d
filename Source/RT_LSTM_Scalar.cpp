// The model's step in plain C++ four-lane loops: the path of every processor without a vector path here.
#include "RT_LSTMVectorStep.h"

namespace LstmKernels
{
const KernelTable scalarKernels = makeKernelTable<ScalarVec4> ("scalar");
} // namespace LstmKernels
