#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "plugin/PendingSlot.h"

// A pending slot whose publications are also kept by the writers' side until nobody else holds them,
// so the audio thread never lets go of the last reference: whatever it replaces or drops is released
// later, on a writer's thread, at the next publication or withdrawal.
template <typename T>
class KeepAliveSlot
{
public:
    KeepAliveSlot() = default;
    KeepAliveSlot(const KeepAliveSlot&) = delete;
    KeepAliveSlot& operator=(const KeepAliveSlot&) = delete;

    // Any thread but the audio thread.
    void publish(std::shared_ptr<T> object)
    {
        {
            const std::lock_guard<std::mutex> keeperOneAtATime(keeperMutex);
            releaseUnusedLocked();
            // Kept before it is published, so the audio thread can never hold it alone.
            if (object != nullptr && std::find(kept.begin(), kept.end(), object) == kept.end())
                kept.push_back(object);
        }
        slot.publish(std::move(object));
    }

    // Any thread but the audio thread: withdraws a publication the audio thread has not taken yet.
    void clear()
    {
        slot.clear();
        const std::lock_guard<std::mutex> keeperOneAtATime(keeperMutex);
        releaseUnusedLocked();
    }

    // Audio thread: as PendingSlot::take; the destination's previous object, when it came from this
    // slot, is not freed here.
    bool take(std::shared_ptr<T>& destination) { return slot.take(destination); }

    bool holdsPublication() const { return slot.holdsPublication(); }

private:
    void releaseUnusedLocked()
    {
        // A count of one is the keeper's own reference: no other holder is left that could hand the
        // object on, so releasing it here cannot race with the audio thread.
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [](const std::shared_ptr<T>& object) { return object.use_count() == 1; }),
                   kept.end());
    }

    PendingSlot<std::shared_ptr<T>> slot;
    std::mutex keeperMutex;
    std::vector<std::shared_ptr<T>> kept;
};
