#include "tests/support/AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t allocationsOnThisThread = 0;
thread_local std::size_t largestOnThisThread = 0;

void note(std::size_t size)
{
    ++allocationsOnThisThread;
    largestOnThisThread = std::max(largestOnThisThread, size);
}

void* countedAllocate(std::size_t size)
{
    note(size);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAllocate(std::size_t size, std::align_val_t alignment)
{
    note(size);
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAlignedAllocate(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAlignedAllocate(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAllocate(size);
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
        return countedAllocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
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
AllocationCounter::AllocationCounter() : startCount(allocationsOnThisThread), outerLargest(largestOnThisThread)
{
    largestOnThisThread = 0;
}
AllocationCounter::~AllocationCounter() { largestOnThisThread = std::max(largestOnThisThread, outerLargest); }
std::size_t AllocationCounter::count() const { return allocationsOnThisThread - startCount; }
std::size_t AllocationCounter::largest() const { return largestOnThisThread; }
} // namespace kez::test
