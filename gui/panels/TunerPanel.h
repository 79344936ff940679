#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/effects/TunerProcessor.h"

namespace Gui
{
// The tuner's display: note name, a cents bar with its needle, cents and frequency, and an editable
// reference pitch for A4. It only shows what it is given.
class TunerPanel : public juce::Component
{
public:
    static constexpr float lowestReferenceHz = 432.0f;
    static constexpr float highestReferenceHz = 448.0f;

    TunerPanel();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Takes a new reading and reference pitch; the label keeps a text that is being edited. Only what
    // changes the picture asks for a repaint, which it reports, so an idle tuner costs no drawing.
    bool show(const TunerReading& newReading, float newReferencePitch);
    // The label's edit: its number, clamped to the allowed range, becomes the reference pitch.
    void applyReferenceEdit();

    // Where the needle stands on the bar, 0 at -50 cents and 1 at +50.
    static float needlePosition(float cents);
    static juce::String noteText(const TunerReading& reading);
    static juce::String centsText(const TunerReading& reading);
    static juce::String frequencyText(const TunerReading& reading);
    static juce::String referenceText(float hertz);

    std::function<void()> onClose;
    std::function<void(float)> onReferenceChange;
    TunerReading reading;
    float referencePitch = 440.0f;
    juce::TextButton closeButton;
    juce::Label referenceLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TunerPanel)
};
} // namespace Gui
