#pragma once

#include <juce_events/juce_events.h>

#include <memory>

// The state tree, the cabinet lists and their combo boxes are shared with the editor, which works on
// the message thread; any other thread touches them only while holding the message-manager lock.
struct MessageThreadAccess
{
    MessageThreadAccess()
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        if (manager != nullptr && !manager->isThisTheMessageThread())
            lock = std::make_unique<juce::MessageManagerLock>();
    }
    std::unique_ptr<juce::MessageManagerLock> lock;
};
