#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A picture button of the main panel: shows its on or its off image stretched over its bounds and
// carries the identifiers the panel's click logic needs. The panel decides which button is on.
class CustomButton : public juce::Button
{
public:
    CustomButton(juce::AudioProcessorValueTreeState& tree, const void* onImageData, int onImageSize,
                 const void* offImageData, int offImageSize, const juce::String& stateParameterID,
                 const juce::String& shortName, const juce::String& parameterA, const juce::String& parameterB);
    ~CustomButton() override;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    // Off, repainted, and false written into the state parameter (nowhere when the tree lacks it).
    void turnOff();
    // On or off and repainted, the state parameter left alone: a selection replayed from the processor
    // is shown, never written back.
    void showOn(bool shouldBeOn);
    // The on flag written into the state parameter, for the user's own click.
    void writeState();

    // The pixel size of the pictures, which the panel lays the button out by.
    juce::Rectangle<int> getImageBounds() const { return onImage.getBounds(); }

    const juce::String shortName;
    juce::String parameterA;
    juce::String parameterB;
    juce::String currentParameter;
    const juce::String stateParameterID;
    int on = 0;

private:
    juce::Image onImage;
    juce::Image offImage;
    juce::AudioProcessorValueTreeState* tree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomButton)
};
