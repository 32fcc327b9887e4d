#pragma once

// Counts the heap allocations and file opens of the calling thread inside a window. Every test program
// that links AllocationCounter.cpp routes malloc and its relatives (and with them operator new), and
// open and fopen (and with them every file stream), through the counter. Sanitizer builds bring their
// own allocator and wrappers, and there nothing is counted.
namespace qmtest
{
// False where allocations cannot be counted: a test then skips rather than pass on a zero.
bool allocationsAreCounted() noexcept;

class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    long count() const noexcept;
    long fileOpens() const noexcept;
};
} // namespace qmtest
