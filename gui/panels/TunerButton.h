#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// The small picture button that opens and closes the tuner panel.
class TunerButton : public juce::Button
{
public:
    TunerButton();

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool hovered = false;
    juce::Image normalImage;
    juce::Image hoverImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TunerButton)
};
} // namespace Gui
