#pragma once

#include <cstddef>

namespace kez::test
{
// Counts the heap allocations and deallocations that the current thread makes while a scope is open,
// so that a test can prove that real-time code neither allocates nor frees, and notes the largest
// request, so that a test can prove that refusing a file commits no memory for it. Every test binary
// routes malloc, calloc, realloc, aligned_alloc, posix_memalign and free through counting wrappers at
// link time, and its global operators new and delete call them; code that calls the C allocator
// directly (Eigen's aligned storage, JUCE's heap blocks) is therefore seen as well.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations since construction (a realloc counts as one).
    std::size_t count() const;
    // Releases of memory since construction (free of a non-null pointer, and a realloc that moves or
    // releases a block).
    std::size_t deallocations() const;
    // The largest number of bytes asked for in one call while this counter is open.
    std::size_t largest() const;

private:
    std::size_t startAllocations;
    std::size_t startDeallocations;
    std::size_t outerLargest;
};
} // namespace kez::test
