#pragma once

#include <atomic>
#include <memory>

// A one-place mailbox that hands a shared object from any other thread to the audio thread
// without a lock. Writers allocate the box; the audio thread only takes what is there.
template <typename T>
class PendingSlot
{
public:
    PendingSlot() = default;
    PendingSlot(const PendingSlot&) = delete;
    PendingSlot& operator=(const PendingSlot&) = delete;
    ~PendingSlot() { delete slot.exchange(nullptr); }

    // A second publication before the audio thread takes the first replaces it.
    void publish(std::shared_ptr<T> object) { delete slot.exchange(new std::shared_ptr<T>(std::move(object))); }

    void clear() { delete slot.exchange(nullptr); }

    // Audio thread: true when something was published since the last take (it may be empty).
    bool take(std::shared_ptr<T>& destination)
    {
        const std::unique_ptr<std::shared_ptr<T>> box{slot.exchange(nullptr)};
        if (box == nullptr)
            return false;
        destination = std::move(*box);
        return true;
    }

    bool holdsPublication() const { return slot.load() != nullptr; }

private:
    std::atomic<std::shared_ptr<T>*> slot{nullptr};
};
