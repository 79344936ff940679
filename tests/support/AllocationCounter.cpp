/*
 * Counts, per thread, every allocation and release that reaches the wrapped C allocator, along
 * with the largest single request. The global operators new and delete are built on std::malloc,
 * std::aligned_alloc and std::free, so C++ allocations land in the same wrappers.
 * AllocationCounter snapshots the thread's running totals when it is built and reports differences
 * from them. It also zeroes the largest-request tally while it is open and restores the larger
 * value on close, so that the counters can nest.
 */
#include "tests/support/AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// The linker redirects every call of these C functions in the test binaries to the __wrap_ versions
// below (see tests/CMakeLists.txt); __real_ names the C library's own function.
extern "C"
{
    void* __real_malloc(std::size_t size);
    void* __real_calloc(std::size_t count, std::size_t size);
    void* __real_realloc(void* pointer, std::size_t size);
    void* __real_aligned_alloc(std::size_t alignment, std::size_t size);
    int __real_posix_memalign(void** pointer, std::size_t alignment, std::size_t size);
    void __real_free(void* pointer);
}

namespace
{
// Plain integers in the executable's static thread-local block: reading them allocates nothing.
thread_local std::size_t allocationsOnThisThread = 0;
thread_local std::size_t deallocationsOnThisThread = 0;
thread_local std::size_t largestOnThisThread = 0;

void noteAllocation(std::size_t size)
{
    ++allocationsOnThisThread;
    largestOnThisThread = std::max(largestOnThisThread, size);
}
} // namespace

extern "C"
{
    void* __wrap_malloc(std::size_t size)
    {
        noteAllocation(size);
        return __real_malloc(size);
    }

    void* __wrap_calloc(std::size_t count, std::size_t size)
    {
        // The noted size is the total bytes asked for, e.g. 4 elements of 8 bytes note 32.
        noteAllocation(count * size);
        return __real_calloc(count, size);
    }

    void* __wrap_realloc(void* pointer, std::size_t size)
    {
        // Each realloc counts as one allocation. With a non-null block it also counts one release,
        // whether the block moves or grows in place.
        noteAllocation(size);
        if (pointer != nullptr)
            ++deallocationsOnThisThread;
        return __real_realloc(pointer, size);
    }

    void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size)
    {
        noteAllocation(size);
        return __real_aligned_alloc(alignment, size);
    }

    int __wrap_posix_memalign(void** pointer, std::size_t alignment, std::size_t size)
    {
        noteAllocation(size);
        return __real_posix_memalign(pointer, alignment, size);
    }

    void __wrap_free(void* pointer)
    {
        if (pointer != nullptr)
            ++deallocationsOnThisThread;
        __real_free(pointer);
    }
}

namespace
{
void* allocate(std::size_t size)
{
    // A zero-byte request asks malloc for one byte, so operator new does not throw on a size of
    // zero.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc gets a size rounded up to a multiple of the alignment. For example, 100 bytes
    // at alignment 64 become 128, and zero becomes 1, then 64.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form reuses the throwing path and turns its bad_alloc into null.
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
// Every delete form uses std::free, which releases blocks from both malloc and aligned_alloc, so
// the size and alignment arguments are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace kez::test
{
// An inner counter restarts the largest request and hands the larger of both back when it closes.
AllocationCounter::AllocationCounter()
    : startAllocations(allocationsOnThisThread), startDeallocations(deallocationsOnThisThread),
      outerLargest(largestOnThisThread)
{
    largestOnThisThread = 0;
}
AllocationCounter::~AllocationCounter() { largestOnThisThread = std::max(largestOnThisThread, outerLargest); }
// The totals are thread-local, so each result covers only the thread that built this counter.
std::size_t AllocationCounter::count() const { return allocationsOnThisThread - startAllocations; }
std::size_t AllocationCounter::deallocations() const { return deallocationsOnThisThread - startDeallocations; }
std::size_t AllocationCounter::largest() const { return largestOnThisThread; }
} // namespace kez::test
