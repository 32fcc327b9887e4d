// process and reset run on the audio thread: they must not allocate. The counter sees what this
// thread allocates inside a window (tests/support/AllocationCounter).

#include "ModelTestSupport.h"
#include "RT_LSTM.h"
#include "RandomModel.h"

#include "AllocationCounter.h"

#include <memory>
#include <vector>

namespace
{
TEST (ModelRealTime, ProcessAndResetAllocateNothing)
{
    if (! qmtest::allocationsAreCounted())
        GTEST_SKIP() << "allocations are only counted with the system allocator";

    // The counter must see an allocation, or a zero below proves nothing.
    {
        qmtest::AllocationCounter counter;
        auto probe = std::make_unique<std::vector<float>> (16);
        EXPECT_GT (counter.count(), 0);
    }

    modeltest::ScratchFolder folder;
    auto model = std::make_unique<RT_LSTM>();
    model->load_json (
        folder.write ("two.json", reference::toModelFileText (reference::randomWeights (2, 1, 0.6f))).c_str());
    model->load_json (
        folder.write ("one.json", reference::toModelFileText (reference::randomWeights (1, 2, 0.6f))).c_str());
    auto block = modeltest::randomSignal (512, 3, 1.0f);
    std::vector<float> output (block.size());

    // Run alone, as CTest runs it, the first use of the model in the process falls inside the window,
    // so choosing the instruction-set path is counted too.
    qmtest::AllocationCounter counter;

    for (int i = 0; i < 200; ++i)
    {
        model->process (block.data(), output.data(), 512);
        model->process (block.data(), block.data(), 512);
        model->process (block.data(), 0.01f * (float)(i % 7), output.data(), 512);
        if (i % 50 == 0)
            model->reset();
    }

    EXPECT_EQ (counter.count(), 0);
}
} // namespace
