#pragma once

#include <juce_core/juce_core.h>

// A string that the editor reads on its timer while a state restore on a host thread writes it:
// readers always see a whole value. Never used on the audio thread.
class SharedString
{
public:
    SharedString() = default;
    explicit SharedString(juce::String initial) : value(std::move(initial)) {}

    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType lock(guard);
        return value;
    }

    void set(const juce::String& newValue)
    {
        const juce::SpinLock::ScopedLockType lock(guard);
        value = newValue;
    }

private:
    mutable juce::SpinLock guard;
    juce::String value;
};
