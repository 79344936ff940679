/*
 * A clickable selection field. hovered and menuOpen only change how paint draws it. A release
 * inside the bounds calls onClick, and the owner answers through showMenu with a menu and a result
 * handler. paint draws its text and chevron in the areas that layout computes, so the text is
 * clipped before the chevron.
 */
#include "gui/widgets/NameField.h"

#include <algorithm>

#include "gui/look/Fonts.h"
#include "gui/widgets/TavixMenuPalette.h"

namespace Gui::TavixMenu
{
NameField::NameField() { setMouseCursor(juce::MouseCursor::PointingHandCursor); }

void NameField::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void NameField::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void NameField::mouseUp(const juce::MouseEvent& event)
{
    const auto position = event.getPosition();
    // A press that ends outside the field, after the pointer has left it, does not count as a
    // click.
    if (onClick != nullptr && getLocalBounds().contains(position))
        onClick();
}

NameField::Layout NameField::layout() const
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    // Padding is 30% of the height on each side. inner never goes negative, so a field narrower
    // than two paddings gets empty areas.
    const float pad = 0.3f * height;
    const float inner = std::max(0.0f, width - 2.0f * pad);
    // The chevron takes 1.1 font heights, or all of inner if that is smaller, and the text gets
    // the rest. With width 200, height 30 and font 20: pad 9, inner 182, chevron 22, text 160.
    const float chevronWidth = std::min(inner, 1.1f * fontHeight);
    const float textWidth = inner - chevronWidth;

    Layout result;
    result.textArea = {juce::roundToInt(pad), 0, juce::roundToInt(textWidth), juce::roundToInt(height)};
    // Same example: the chevron centre is at x = 9 + 182 − 11 = 180, y = 15.
    result.chevronCentre = {pad + inner - chevronWidth / 2.0f, height / 2.0f};
    result.chevronSize = 0.6f * Fonts::arial(fontHeight).getAscent();
    return result;
}

void NameField::paint(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());

    g.setColour(fieldBackground);
    g.fillRoundedRectangle(0.0f, 0.0f, width, height, cornerRadius);
    g.setColour(hovered ? fieldOutline.brighter(0.3f) : fieldOutline);
    // The outline is inset half a pixel so the one-pixel stroke lies on whole pixels inside the
    // bounds.
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(0.0f, width - 1.0f), std::max(0.0f, height - 1.0f), cornerRadius, 1.0f);

    const auto parts = layout();
    g.setColour(textPrimary);
    g.setFont(Fonts::arial(fontHeight));
    g.drawText(text, parts.textArea, juce::Justification::centredLeft, true);

    const float size = parts.chevronSize;
    const auto centre = parts.chevronCentre;
    // down and up are y values. When closed, the corners sit at the smaller y and the tip below
    // them, so the chevron points down; when open it points up.
    const float down = centre.y - 0.3f * size;
    const float up = centre.y + 0.3f * size;
    const float cornerY = menuOpen ? up : down;
    const float tipY = menuOpen ? down : up;
    juce::Path chevron;
    chevron.startNewSubPath(centre.x - 0.5f * size, cornerY);
    chevron.lineTo(centre.x, tipY);
    chevron.lineTo(centre.x + 0.5f * size, cornerY);
    // The stroke is never thinner than one pixel, and the mitered join keeps the tip sharp.
    g.strokePath(chevron, juce::PathStrokeType(std::max(1.0f, 0.1f * fontHeight), juce::PathStrokeType::mitered,
                                               juce::PathStrokeType::butt));
}

void NameField::showMenu(juce::PopupMenu menu, std::function<void(int)> onResult)
{
    // menuOpen is set and repainted before the menu shows, so the chevron is flipped while the
    // menu is open.
    menuOpen = true;
    repaint();
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(this)
                             .withMinimumWidth(getWidth())
                             .withMaximumNumColumns(1)
                             .withStandardItemHeight(juce::roundToInt(1.7f * fontHeight));
    menu.showMenuAsync(
        options,
        [field = juce::Component::SafePointer<NameField>(this), onResult = std::move(onResult)](int result)
        {
            // The SafePointer becomes null if the field is deleted while the menu is open; the
            // result is then dropped.
            if (field != nullptr)
                onResult(result);
        });
}
} // namespace Gui::TavixMenu
