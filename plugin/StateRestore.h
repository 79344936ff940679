#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class EqAudioProcessor;

namespace StateRestore
{
// Implemented by the plug-in's own editor: takes a restored window scale and lays itself out again.
class WindowScaleTarget
{
public:
    virtual ~WindowScaleTarget() = default;
    virtual void applyWindowScale(double scale) = 0;
};

// Brings an open editor to the processor's window scale on the message thread, whichever thread asks.
class EditorScaleHandOff : private juce::AsyncUpdater
{
public:
    explicit EditorScaleHandOff(EqAudioProcessor& owner) : processor(owner) {}
    ~EditorScaleHandOff() override { cancelPendingUpdate(); }

    void request();

private:
    void handleAsyncUpdate() override;

    EqAudioProcessor& processor;
};

// The window scale of the three (1.0, 0.75, 0.5) nearest to a stored or shown size.
double snappedScale(double size);

// Writes the processor's state, with every parameter's newest value, as the host's state block.
void save(EqAudioProcessor& processor, juce::MemoryBlock& destination);

// Applies a state block; a block that is refused changes nothing and gives false.
bool restore(EqAudioProcessor& processor, const void* data, int sizeInBytes);
} // namespace StateRestore
