#pragma once

#include <cstddef>

namespace kez::test
{
// Counts calls of the global operator new made by the current thread while a scope is open,
// so that a test can prove that real-time code allocates nothing.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t count() const;

private:
    std::size_t startCount;
};
} // namespace kez::test
