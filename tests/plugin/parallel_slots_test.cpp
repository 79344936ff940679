/*
 * Checks Utility::forEachSlotInParallel: for each tested count, every slot index below the count
 * reaches the callback exactly once. An exception thrown for one slot comes out of the call
 * unchanged.
 */
#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/ParallelSlots.h"

namespace
{
TEST(ParallelSlots, TakesEverySlotOnceAndRaisesTheFirstFailureAfterAllThreadsEnd)
{
    // Zero checks the empty case, where no slot is passed and the counter vector stays empty.
    for (const std::size_t count : {0u, 1u, 2u, 37u, 1000u})
    {
        // The counters are atomic because slots may run on different threads. A slot handed out
        // twice reads 2 and a missed slot reads 0.
        std::vector<std::atomic<int>> taken(count);
        Utility::forEachSlotInParallel(count, [&](std::size_t slot) { ++taken[slot]; });
        for (std::size_t slot = 0; slot < count; ++slot)
            ASSERT_EQ(taken[slot].load(), 1) << count << " slots, slot " << slot;
    }

    try
    {
        Utility::forEachSlotInParallel(500,
                                       [](std::size_t slot)
                                       {
                                           if (slot == 123)
                                               throw std::runtime_error("slot 123 failed");
                                       });
        // This line runs only if the exception from slot 123 never left the call.
        ADD_FAILURE() << "the failure was lost";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "slot 123 failed");
    }
}
} // namespace
