// process and reset run on the audio thread: they must not allocate. This executable replaces the
// global allocation functions so a test can count what its own thread allocates inside a window.

#include "ModelTestSupport.h"
#include "RT_LSTM.h"
#include "RandomModel.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate (std::size_t size, std::size_t alignment)
{
    if (counting)
        ++allocations;

    if (size == 0)
        size = 1;

    void* memory = alignment <= alignof (std::max_align_t)
                       ? std::malloc (size)
                       : std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);

    if (memory == nullptr)
        throw std::bad_alloc();

    return memory;
}

class AllocationCounter
{
public:
    AllocationCounter()
    {
        allocations = 0;
        counting = true;
    }

    ~AllocationCounter() { counting = false; }

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    long count() const { return allocations; }
};
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size, 0);
}
void* operator new[] (std::size_t size)
{
    return allocate (size, 0);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocate (size, (std::size_t)alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocate (size, (std::size_t)alignment);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size, 0);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}
void operator delete (void* memory) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory) noexcept
{
    std::free (memory);
}
void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory, std::size_t) noexcept
{
    std::free (memory);
}
void operator delete (void* memory, std::align_val_t) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory, std::align_val_t) noexcept
{
    std::free (memory);
}
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free (memory);
}

namespace
{
TEST (ModelRealTime, ProcessAndResetAllocateNothing)
{
    // The counter must see an allocation, or a zero below proves nothing.
    {
        AllocationCounter counter;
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
    AllocationCounter counter;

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
