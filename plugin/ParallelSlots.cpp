#include "plugin/ParallelSlots.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Utility
{
namespace
{
constexpr unsigned kMaxThreads = 8;
} // namespace

void forEachSlotInParallel(const std::size_t count, const std::function<void(std::size_t)>& work)
{
    // Whichever thread is free takes the next slot. The first failure stops the taking and is raised
    // again on the calling thread once every thread has ended.
    std::atomic<std::size_t> nextSlot{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto takeSlots = [&]
    {
        try
        {
            for (std::size_t slot = nextSlot++; slot < count; slot = nextSlot++)
                work(slot);
        }
        catch (...)
        {
            nextSlot = count;
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (failure == nullptr)
                failure = std::current_exception();
        }
    };

    const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads) - 1;
    std::vector<std::thread> threads;
    try
    {
        for (unsigned i = 0; i < helpers && i + 1 < count; ++i)
            threads.emplace_back(takeSlots);
    }
    catch (const std::system_error&)
    {
        // Fewer threads than hoped: this one takes the rest.
    }
    takeSlots();
    for (std::thread& thread : threads)
        thread.join();
    if (failure != nullptr)
        std::rethrow_exception(failure);
}
} // namespace Utility
