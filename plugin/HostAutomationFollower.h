#pragma once

#include <atomic>
#include <functional>

#include <juce_audio_processors/juce_audio_processors.h>

// Brings host changes of "amp gain", "is amp 1" and "ir selection" (automation, a generic editor) to the
// amp model and the cabinet, on the message thread where the editor's own controls make theirs, so that
// what plays matches what a saved session restores. It looks at the values on a timer: the audio thread,
// where hosts may set parameters, is never asked to do anything.
class HostAutomationFollower : private juce::Timer
{
public:
    static constexpr int intervalMilliseconds = 30;

    HostAutomationFollower(juce::AudioProcessorValueTreeState& parameters, std::function<void()> selectAmp,
                           std::function<void()> followFactoryCabinet);
    ~HostAutomationFollower() override;

    // Message thread: takes the current values as applied; the timer follows changes from here on.
    void start();
    // Message thread: applies whatever changed since the last look. The timer calls it.
    void followChanges();
    // Message thread: takes the current "ir selection" as applied, because the editor's cabinet picker
    // has just written it; a step the picker has made but not yet handled must not be put back.
    void takeCabinetAsApplied() { lastIrSelection = irSelection.load(); }

private:
    void timerCallback() override { followChanges(); }

    const std::atomic<float>& ampGain;
    const std::atomic<float>& isAmp1;
    const std::atomic<float>& irSelection;
    std::function<void()> selectAmp;
    std::function<void()> followFactoryCabinet;
    float lastAmpGain = 0.0f;
    float lastIsAmp1 = 0.0f;
    float lastIrSelection = 0.0f;
};
