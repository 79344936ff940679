#pragma once

#include <cstddef>

namespace kez::test
{
// Counts calls of the global operator new made by the current thread while a scope is open,
// so that a test can prove that real-time code allocates nothing, and notes the largest request,
// so that a test can prove that refusing a file commits no memory for it.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t count() const;
    // The largest number of bytes asked for in one call while this counter is open.
    std::size_t largest() const;

private:
    std::size_t startCount;
    std::size_t outerLargest;
};
} // namespace kez::test
