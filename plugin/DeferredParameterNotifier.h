#pragma once

#include <atomic>

#include <juce_audio_processors/juce_audio_processors.h>

// Lets the audio thread change a parameter without taking the lock of its listeners: the audio thread
// writes the value with the plain setter and marks it; a message-thread timer then tells the listeners
// (the host and the parameter tree among them) the parameter's value at that time.
class DeferredParameterNotifier : private juce::Timer
{
public:
    explicit DeferredParameterNotifier(juce::AudioProcessorParameter& parameterToNotify);
    ~DeferredParameterNotifier() override;

    // Audio thread: no lock, no allocation.
    void setValue(float newValue);

private:
    void timerCallback() override;

    juce::AudioProcessorParameter& parameter;
    std::atomic<bool> changeMarked{false};
};
