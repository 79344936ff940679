/*
 * Sets the popup menu colours from the shared palette on construction. Each menu's background is
 * then painted as a flat fill with a one-pixel outline.
 */
#include "gui/widgets/MenuLookAndFeel.h"

#include "gui/look/Fonts.h"
#include "gui/widgets/TavixMenuPalette.h"

namespace Gui::TavixMenu
{
MenuLookAndFeel::MenuLookAndFeel()
{
    setColour(juce::PopupMenu::backgroundColourId, menuBackground);
    setColour(juce::PopupMenu::textColourId, textPrimary);
    setColour(juce::PopupMenu::headerTextColourId, textDim);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, menuHighlight);
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
}

void MenuLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(menuBackground);
    g.setColour(fieldOutline);
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)), 1.0f);
}

// fontHeight is read on each call, so menus shown after it changes use the new size.
juce::Font MenuLookAndFeel::getPopupMenuFont() { return Fonts::arial(fontHeight); }
} // namespace Gui::TavixMenu
