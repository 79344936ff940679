/*
 * Checks that kez::test::AllocationCounter, once constructed, tallies the heap allocations and
 * deallocations made on its own thread through the C allocator, operator new and delete, and
 * Eigen's heap storage. Each case runs inside countsOf, which reads both totals while its counter
 * is still alive. The cases share the volatile sink, so a later case frees or reallocates the
 * block an earlier one left there.
 */
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// A sink the optimiser cannot see through, so that no allocation below is elided.
void* volatile sink = nullptr;

struct Counts
{
    std::size_t allocations, deallocations;
};

// Both totals are read before the counter leaves scope, so only what work did between the
// counter's construction and its return is seen.
Counts countsOf(const std::function<void()>& work)
{
    const kez::test::AllocationCounter counter;
    work();
    return {counter.count(), counter.deallocations()};
}

TEST(AllocationCounter, SeesEveryEntryOfTheCAllocatorAndOfOperatorNew)
{
    struct Case
    {
        const char* what;
        std::function<void()> work;
        Counts expected;
    };
    // Cases run in vector order and hand blocks on through sink: free releases the malloc block,
    // the realloc of a block resizes the one from realloc of null, and operator delete releases
    // the int array from operator new.
    const std::vector<Case> cases = {
        {"malloc", [] { sink = std::malloc(24); }, {1, 0}},
        {"free", [] { std::free(sink); }, {0, 1}},
        {"calloc and free",
         []
         {
             sink = std::calloc(3, 8);
             std::free(sink);
         },
         {1, 1}},
        {"realloc of null", [] { sink = std::realloc(nullptr, 16); }, {1, 0}},
        {"realloc of a block, then free",
         []
         {
             // Resizing to 4096 bytes is counted as one allocation and one deallocation, and the
             // free after it adds the second deallocation, giving {1, 2}.
             sink = std::realloc(sink, 4096);
             std::free(sink);
         },
         {1, 2}},
        {"aligned_alloc and free",
         []
         {
             sink = std::aligned_alloc(64, 128);
             std::free(sink);
         },
         {1, 1}},
        {"posix_memalign and free",
         []
         {
             void* p = nullptr;
             if (posix_memalign(&p, 64, 256) == 0)
                 sink = p;
             std::free(sink);
         },
         {1, 1}},
        {"free of null", [] { std::free(nullptr); }, {0, 0}},
        {"operator new", [] { sink = new int[4]; }, {1, 0}},
        {"operator delete", [] { delete[] static_cast<int*>(sink); }, {0, 1}},
        // Eigen's heap matrices take their storage from malloc directly, not through operator new.
        {"Eigen matrix",
         []
         {
             Eigen::MatrixXf m(16, 16);
             sink = m.data();
         },
         {1, 1}},
    };
    for (const auto& c : cases)
    {
        const Counts counts = countsOf(c.work);
        EXPECT_EQ(counts.allocations, c.expected.allocations) << c.what;
        EXPECT_EQ(counts.deallocations, c.expected.deallocations) << c.what;
    }
}

TEST(AllocationCounter, CountsOnlyTheCurrentThread)
{
    const kez::test::AllocationCounter counter;
    std::thread other(
        []
        {
            for (int i = 0; i < 10; ++i)
            {
                sink = std::malloc(32);
                std::free(sink);
            }
        });
    other.join();
    // Starting the thread allocates its state here once; the other thread's ten pairs are not counted.
    const std::size_t allocations = counter.count();
    const std::size_t deallocations = counter.deallocations();
    EXPECT_LE(allocations, 1u);
    EXPECT_EQ(deallocations, 0u);
}
} // namespace
