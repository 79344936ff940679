#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class EqAudioProcessor;

namespace StateRestore
{
// Implemented by the plug-in's own editor: follows a restore on the message thread.
class EditorRestoreTarget
{
public:
    virtual ~EditorRestoreTarget() = default;
    // Takes a restored window scale and lays itself out again.
    virtual void applyWindowScale(double scale) = 0;
    // Shows the restored state as a window opened after the restore would show it.
    virtual void showState() = 0;
};

// Brings an open editor to the restored state and window scale on the message thread, whichever thread asks.
class EditorHandOff : private juce::AsyncUpdater
{
public:
    explicit EditorHandOff(EqAudioProcessor& owner) : processor(owner) {}
    ~EditorHandOff() override { cancelPendingUpdate(); }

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
