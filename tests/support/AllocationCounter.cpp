/*
 * Replaces glibc's allocation and file-opening functions with wrappers that add to per-thread
 * totals and then pass the call on. Constructing an AllocationCounter zeroes the calling thread's
 * totals and switches counting on; destroying it switches counting off. The totals belong to the
 * thread and not to the object, so windows on one thread must not be nested. Under a sanitizer or
 * another C library the wrappers are left out and allocationsAreCounted() returns false.
 */
#include "AllocationCounter.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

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

template <typename Function>
Function nextDefinition (const char* name)
{
    // RTLD_NEXT searches after the object holding this code, so it finds the library's function; a
    // plain call to open from the wrapper would come back into it and recurse.
    return reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
}
} // namespace

#if ! defined(QM_SANITIZED_ALLOCATOR) && defined(__GLIBC__)
// operator new of the C++ runtime ends in malloc, so these see every allocation of the program.
extern "C"
{
    // The allocator is reached through these glibc names and not through dlsym, which may itself
    // allocate and so reenter malloc. free needs no wrapper, since the memory still comes from
    // glibc's own heap.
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
        // Counts each call, including one that shrinks a block or resizes it in place.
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
        // Looked up on the first call only; later calls reuse the pointer.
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

namespace qmtest
{
bool allocationsAreCounted() noexcept
{
#if defined(QM_COUNTS_ALLOCATIONS)
    return true;
#else
    return false;
#endif
}

AllocationCounter::AllocationCounter() noexcept
{
    // An earlier window on this thread leaves its totals behind, so they are cleared before
    // counting starts.
    allocationsOnThisThread = 0;
    fileOpensOnThisThread = 0;
    countingThisThread = true;
}

AllocationCounter::~AllocationCounter()
{
    countingThisThread = false;
}

long AllocationCounter::count() const noexcept
{
    // Reads the calling thread's total, so it must be called on the thread that made the counter.
    return allocationsOnThisThread;
}

long AllocationCounter::fileOpens() const noexcept
{
    return fileOpensOnThisThread;
}
} // namespace qmtest
