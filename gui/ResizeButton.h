#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// The window's corner button that cycles the scale; its picture fills the button and lights under the mouse.
class ResizeButton : public juce::Button
{
public:
    ResizeButton();

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::Image normalImage;
    juce::Image hoverImage;
    bool hover = false;
};
} // namespace Gui
