// The audio thread allocates nothing once the first block has loaded its model. Every heap
// allocation of this test process goes through the counting wrappers below (operator new ends in
// malloc); only the calling thread's allocations are counted, and only while it asks for it.
// Sanitizer builds bring their own allocator, so there the test is skipped.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QM_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_SANITIZED_ALLOCATOR 1
#endif

namespace
{
thread_local bool countingThisThread = false;
thread_local long allocationsOnThisThread = 0;

void noteAllocation() noexcept
{
    if (countingThisThread)
        ++allocationsOnThisThread;
}

class AllocationCounter
{
public:
    AllocationCounter()
    {
        allocationsOnThisThread = 0;
        countingThisThread = true;
    }

    ~AllocationCounter() { countingThisThread = false; }

    long count() const noexcept { return allocationsOnThisThread; }
};
} // namespace

#if ! defined(QM_SANITIZED_ALLOCATOR) && defined(__GLIBC__)
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }
}
#define QM_COUNTS_ALLOCATIONS 1
#endif

namespace
{
struct AllocationCase
{
    double rate;
    int channels;
    bool conditioned;
};

class AudioThreadAllocations : public ::testing::TestWithParam<AllocationCase>
{
};

TEST_P (AudioThreadAllocations, NoneAfterTheFirstBlockWhileParametersMove)
{
#if ! defined(QM_COUNTS_ALLOCATIONS)
    GTEST_SKIP() << "allocations are only counted with the system allocator";
#else
    const auto [rate, channels, conditioned] = GetParam();
    OstemarAudioProcessor processor;
    qmtest::useChannels (processor, channels);
    processor.prepareToPlay (rate, 512);

    if (conditioned)
    {
        const auto file = qmtest::testHome().getChildFile ("conditioned.json");
        qmtest::writeRandomModelFile (file, 2, 5);
        ASSERT_TRUE (processor.loadConfig (file));
    }

    const auto input = qmtest::guitarLikeSignal (channels, 512, rate);
    auto block = input;
    qmtest::renderBlock (processor, block); // may load its model

    long allocations = 0;
    const char* const moving[] = { "driveKnob",  "outputKnob",  "hpKnob",    "lpKnob",
                                   "intrimKnob", "outtrimKnob", "drymixKnob" };

    for (int b = 0; b < 500; ++b)
    {
        // Parameters change between blocks, as host automation would; every block size up to the announced one.
        auto& p = qmtest::parameter (processor, moving[b % 7]);
        p.setValueNotifyingHost ((float)((b * 37) % 100) / 100.0f);
        qmtest::setRaw (processor, "typeP1button", (float)((b / 50) % 2));
        const int length = b % 5 == 0 ? 1 + (b * 13) % 512 : 512;

        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input, c, 0, length);

        juce::MidiBuffer midi;
        AllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0);
#endif
}

INSTANTIATE_TEST_SUITE_P (Chains, AudioThreadAllocations,
                          ::testing::Values (AllocationCase{ 48000.0, 2, false }, AllocationCase{ 44100.0, 1, false },
                                             AllocationCase{ 48000.0, 2, true }),
                          [] (const auto& info)
                          {
                              return std::to_string ((int)info.param.rate) +
                                     (info.param.channels == 1 ? "Mono" : "Stereo") +
                                     (info.param.conditioned ? "Conditioned" : "");
                          });

TEST (AllocationCounterCheck, SeesAnAllocationOnTheCountingThread)
{
#if ! defined(QM_COUNTS_ALLOCATIONS)
    GTEST_SKIP() << "allocations are only counted with the system allocator";
#else
    AllocationCounter counter;
    auto block = std::make_unique<juce::AudioBuffer<float>> (2, 64);
    EXPECT_GT (counter.count(), 0);
#endif
}
} // namespace
