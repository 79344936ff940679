/*
 * A text that acts as a link. Enabled links show a hand cursor, turn white under the pointer and
 * call onClick on a release inside their bounds. Disabled links draw dim and let the mouse pass
 * through.
 */
#include "gui/widgets/TextLink.h"

#include "gui/look/Fonts.h"
#include "gui/widgets/TavixMenuPalette.h"

namespace Gui::TavixMenu
{
TextLink::TextLink(juce::String linkText, juce::Justification linkJustification, bool isEnabled)
    : text(std::move(linkText)), justification(linkJustification), enabled(isEnabled)
{
    if (enabled)
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    else
        setInterceptsMouseClicks(false, false);
}

void TextLink::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void TextLink::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void TextLink::mouseUp(const juce::MouseEvent& event)
{
    if (enabled && onClick != nullptr && getLocalBounds().contains(event.getPosition()))
        onClick();
}

juce::Colour TextLink::textColour() const
{
    if (!enabled)
        return textDim;
    return hovered ? juce::Colours::white : textPrimary;
}

void TextLink::paint(juce::Graphics& g)
{
    g.setFont(Fonts::arial(fontHeight));
    g.setColour(textColour());
    // Passing false means long text gets no ellipsis.
    g.drawText(text, getLocalBounds(), justification, false);
}
} // namespace Gui::TavixMenu
