#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class EqAudioProcessor;

// The panel's knob: a glowing arc from the minimum to the value with a warm trail outside it, and the
// knob picture turned to the value. It writes its parameter's texts into the panel's labels and hands
// the user's own changes of "amp gain" to the processor's model selection.
class CustomRotarySlider : public juce::Slider
{
public:
    CustomRotarySlider(const void* imageData, int imageSize, EqAudioProcessor& processor,
                       juce::AudioProcessorValueTreeState& tree, juce::Label* firstLabel, juce::Label* secondLabel);
    ~CustomRotarySlider() override;

    // The value a double-click, or a press with only Alt held, puts back.
    void setResetValueFromParameter(const juce::String& id);

    void paint(juce::Graphics& g) override;
    void startedDragging() override;
    void stoppedDragging() override;
    void valueChanged() override;

    juce::String parameterID;

    // The pixel size of the picture, which the panel lays the knob out by.
    juce::Rectangle<int> getImageBounds() const { return image.getBounds(); }

    // The trail's ring count for the arc's radius and ring proportion, and its end taper for a sweep in radians.
    static int trailRingCount(float ringRadius, float ringProportion);
    static float trailTaper(float sweep);

private:
    void paintTrail(juce::Graphics& g, juce::Rectangle<float> arcBox, float start, float sweep,
                    float ringProportion) const;

    juce::Image image;
    EqAudioProcessor* processor;
    juce::AudioProcessorValueTreeState* tree;
    juce::Label* firstLabel;
    juce::Label* secondLabel;
    // JUCE wraps every change the user makes (drag, wheel, double-click, Alt-press) in the drag notifications,
    // which may nest; a value pushed from the parameter arrives outside them.
    int userGestureDepth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomRotarySlider)
};
