#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

// A one-place mailbox that hands an entry (a shared object, or a record holding one) from other threads
// to the audio thread without a lock and without any allocation on the audio side: a triple buffer whose
// middle entry changes hands by atomic exchange. A publication replaced before the audio thread took it
// is released by a later publication, on the writer's thread; but what a take replaces in its
// destination is released on the audio thread when that was its last holder.
template <typename Entry>
class PendingSlot
{
public:
    PendingSlot() = default;
    PendingSlot(const PendingSlot&) = delete;
    PendingSlot& operator=(const PendingSlot&) = delete;

    // Any thread but the audio thread. A second publication before the audio thread takes the first
    // replaces it.
    void publish(Entry entry)
    {
        const std::lock_guard<std::mutex> writersOneAtATime(writerMutex);
        entries[static_cast<size_t>(writerIndex)] = std::move(entry);
        writerIndex = middle.exchange(writerIndex | kFresh) & kIndexMask;
    }

    // Withdraws a publication the audio thread has not taken yet.
    void clear()
    {
        const std::lock_guard<std::mutex> writersOneAtATime(writerMutex);
        middle.fetch_and(kIndexMask);
    }

    // Audio thread: true when something was published since the last take (it may be empty); the
    // destination's previous entry is let go here.
    bool take(Entry& destination)
    {
        if ((middle.load() & kFresh) == 0)
            return false;
        readerIndex = middle.exchange(readerIndex) & kIndexMask;
        destination = std::move(entries[static_cast<size_t>(readerIndex)]);
        return true;
    }

    bool holdsPublication() const { return (middle.load() & kFresh) != 0; }

private:
    static constexpr int kIndexMask = 3;
    static constexpr int kFresh = 4;

    std::array<Entry, 3> entries{};
    std::mutex writerMutex;
    int writerIndex = 0;
    std::atomic<int> middle{1};
    int readerIndex = 2;
};
