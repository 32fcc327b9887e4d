#pragma once

// Counts the heap allocations of the calling thread inside a window. Every test program that links
// AllocationCounter.cpp routes malloc and its relatives (and with them operator new) through the
// counter. Sanitizer builds bring their own allocator, and there nothing is counted.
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
};
} // namespace qmtest
