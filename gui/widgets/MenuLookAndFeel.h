#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui::TavixMenu
{
// The dark look of the preset and cabinet popup menus.
class MenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MenuLookAndFeel();
    ~MenuLookAndFeel() override = default;

    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    float fontHeight = 15.0f;
};
} // namespace Gui::TavixMenu
