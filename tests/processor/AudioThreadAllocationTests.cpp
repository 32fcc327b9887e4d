// The audio thread allocates nothing and opens no file, the first block's model load included. Every
// heap allocation and file open of this test process goes through the counting wrappers below
// (operator new ends in malloc, file streams in fopen); only the calling thread's calls are counted,
// and only while it asks for it. Sanitizer builds bring their own allocator and wrappers, so there
// the tests are skipped.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <dlfcn.h>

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
thread_local long fileOpensOnThisThread = 0;

void noteAllocation() noexcept
{
    if (countingThisThread)
        ++allocationsOnThisThread;
}

void noteFileOpen() noexcept
{
    if (countingThisThread)
        ++fileOpensOnThisThread;
}

class AllocationCounter
{
public:
    AllocationCounter()
    {
        allocationsOnThisThread = 0;
        fileOpensOnThisThread = 0;
        countingThisThread = true;
    }

    ~AllocationCounter() { countingThisThread = false; }

    long count() const noexcept { return allocationsOnThisThread; }
    long fileOpens() const noexcept { return fileOpensOnThisThread; }
};

template <typename Function>
Function nextDefinition (const char* name)
{
    return reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
}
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

    int open (const char* path, int flags, ...)
    {
        noteFileOpen();
        va_list arguments;
        va_start (arguments, flags);
        const auto mode = va_arg (arguments, int);
        va_end (arguments);
        static const auto next = nextDefinition<int (*) (const char*, int, ...)> ("open");
        return next (path, flags, mode);
    }

    int open64 (const char* path, int flags, ...)
    {
        noteFileOpen();
        va_list arguments;
        va_start (arguments, flags);
        const auto mode = va_arg (arguments, int);
        va_end (arguments);
        static const auto next = nextDefinition<int (*) (const char*, int, ...)> ("open64");
        return next (path, flags, mode);
    }

    int openat (int folder, const char* path, int flags, ...)
    {
        noteFileOpen();
        va_list arguments;
        va_start (arguments, flags);
        const auto mode = va_arg (arguments, int);
        va_end (arguments);
        static const auto next = nextDefinition<int (*) (int, const char*, int, ...)> ("openat");
        return next (folder, path, flags, mode);
    }

    FILE* fopen (const char* path, const char* mode)
    {
        noteFileOpen();
        static const auto next = nextDefinition<FILE* (*)(const char*, const char*)> ("fopen");
        return next (path, mode);
    }

    FILE* fopen64 (const char* path, const char* mode)
    {
        noteFileOpen();
        static const auto next = nextDefinition<FILE* (*)(const char*, const char*)> ("fopen64");
        return next (path, mode);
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

// The first block loads the model "modelKnob" names, and the editor's switches load others: each
// load is a copy of weights parsed at construction, so neither allocates or opens a file.
class FirstBlockLoad : public ::testing::TestWithParam<int>
{
};

TEST_P (FirstBlockLoad, NeitherAllocatesNorOpensAFile)
{
#if ! defined(QM_COUNTS_ALLOCATIONS)
    GTEST_SKIP() << "allocations are only counted with the system allocator";
#else
    const auto modelIndex = GetParam();
    OstemarAudioProcessor processor;
    qmtest::setRaw (processor, "modelKnob", (float)modelIndex);
    processor.prepareToPlay (48000.0, 64);
    auto block = qmtest::guitarLikeSignal (2, 64, 48000.0);

    long allocations = 0, opens = 0;
    {
        juce::MidiBuffer midi;
        AllocationCounter counter;
        processor.processBlock (block, midi);
        allocations = counter.count();
        opens = counter.fileOpens();
    }
    EXPECT_EQ (allocations, 0) << "first block";
    EXPECT_EQ (opens, 0) << "first block";
    EXPECT_TRUE (processor.isModelLoaded);
    EXPECT_EQ (processor.fadeInBlocks, 2) << "the fade starts on the first block";

    RT_LSTM expected;
    expected.load_json (qmtest::embeddedModelSources()[(size_t)modelIndex].getFullPathName().toRawUTF8());
    EXPECT_EQ (std::memcmp (&processor.modelL.oneInputModel.recurrentWeights, &expected.oneInputModel.recurrentWeights,
                            sizeof (expected.oneInputModel.recurrentWeights)),
               0);
    EXPECT_EQ (processor.modelR.oneInputModel.denseBias, expected.oneInputModel.denseBias);

    const auto other = (size_t)((modelIndex + 1) % 6);
    {
        AllocationCounter counter;
        EXPECT_TRUE (processor.loadConfig (processor.modelFiles[other]));
        allocations = counter.count();
        opens = counter.fileOpens();
    }
    EXPECT_EQ (allocations, 0) << "a switch of model";
    EXPECT_EQ (opens, 0) << "a switch of model";
#endif
}

INSTANTIATE_TEST_SUITE_P (Models, FirstBlockLoad, ::testing::Range (0, 6));

TEST (AllocationCounterCheck, SeesAnAllocationAndAFileOpenOnTheCountingThread)
{
#if ! defined(QM_COUNTS_ALLOCATIONS)
    GTEST_SKIP() << "allocations are only counted with the system allocator";
#else
    AllocationCounter counter;
    std::ifstream file (qmtest::embeddedModelSources()[0].getFullPathName().toStdString());
    EXPECT_GT (counter.fileOpens(), 0);
    juce::FileInputStream stream (qmtest::embeddedModelSources()[1]);
    EXPECT_GT (counter.fileOpens(), 1);
#endif
}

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
