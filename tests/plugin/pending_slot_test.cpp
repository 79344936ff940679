#include "plugin/KeepAliveSlot.h"
#include "plugin/PendingSlot.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <thread>

namespace
{
TEST(PendingSlot, HandsOverTheNewestPublicationOnce)
{
    PendingSlot<std::shared_ptr<int>> slot;
    std::shared_ptr<int> taken;
    EXPECT_FALSE(slot.take(taken));

    slot.publish(std::make_shared<int>(1));
    slot.publish(std::make_shared<int>(2));
    EXPECT_TRUE(slot.holdsPublication());
    ASSERT_TRUE(slot.take(taken));
    EXPECT_EQ(*taken, 2);
    EXPECT_FALSE(slot.take(taken));
    EXPECT_EQ(*taken, 2);

    slot.publish(nullptr); // an empty publication is still a publication
    ASSERT_TRUE(slot.take(taken));
    EXPECT_EQ(taken, nullptr);

    slot.publish(std::make_shared<int>(3));
    slot.clear();
    EXPECT_FALSE(slot.holdsPublication());
    EXPECT_FALSE(slot.take(taken));
}

TEST(PendingSlot, TakingNeitherAllocatesNorReleasesTheLeftovers)
{
    PendingSlot<std::shared_ptr<int>> slot;
    const auto first = std::make_shared<int>(1);
    const auto second = std::make_shared<int>(2);
    slot.publish(first);
    slot.publish(second); // `first` now waits in a spare entry until a later publication
    std::shared_ptr<int> taken;
    kez::test::AllocationCounter counter;
    ASSERT_TRUE(slot.take(taken));
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
    EXPECT_EQ(taken, second);
    EXPECT_EQ(first.use_count(), 2); // still held by the slot, released on the writer's side later
    slot.publish(std::make_shared<int>(3));
    slot.publish(std::make_shared<int>(4));
    EXPECT_EQ(first.use_count(), 1);
}

TEST(PendingSlot, ConcurrentWriterAndReaderEndOnTheLastValue)
{
    PendingSlot<std::shared_ptr<int>> slot;
    constexpr int kPublications = 20000;
    std::thread writer(
        [&]
        {
            for (int i = 1; i <= kPublications; ++i)
                slot.publish(std::make_shared<int>(i));
        });
    std::shared_ptr<int> taken;
    int last = 0;
    while (last < kPublications)
        if (slot.take(taken))
        {
            ASSERT_NE(taken, nullptr);
            ASSERT_GT(*taken, last); // never an older value after a newer one
            last = *taken;
        }
    writer.join();
    EXPECT_EQ(last, kPublications);
}

TEST(KeepAliveSlot, TheReaderNeverFreesWhatItTakesOrDropsWhileAWriterPublishes)
{
    KeepAliveSlot<std::vector<float>> slot;
    constexpr int kPublications = 5000;
    // Set once: letting go of a weak reference may free the block of an object that is gone.
    std::weak_ptr<std::vector<float>> firstTaken;
    bool sawFirst = false;
    std::thread writer(
        [&]
        {
            for (int i = 1; i <= kPublications; ++i)
                slot.publish(std::make_shared<std::vector<float>>(64, static_cast<float>(i)));
        });
    std::shared_ptr<std::vector<float>> taken;
    float last = 0.0f;
    std::size_t readerAllocations = 0, readerDeallocations = 0;
    while (last < static_cast<float>(kPublications))
    {
        const kez::test::AllocationCounter counter;
        if (slot.take(taken) && taken != nullptr)
        {
            last = taken->front();
            if (!sawFirst)
                firstTaken = taken;
            sawFirst = true;
        }
        if (last == static_cast<float>(kPublications / 2))
            taken.reset(); // the reader lets go outright now and then
        readerAllocations += counter.count();
        readerDeallocations += counter.deallocations();
    }
    writer.join();
    EXPECT_EQ(readerAllocations, 0u);
    EXPECT_EQ(readerDeallocations, 0u);
    taken.reset();
    slot.clear(); // a withdrawal on the writers' side releases what nobody holds any more
    EXPECT_TRUE(firstTaken.expired());
}
} // namespace
