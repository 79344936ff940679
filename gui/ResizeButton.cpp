/*
 * Draws one of two embedded pictures, chosen by a hover flag that the enter and exit handlers set
 * and repaint for, stretched to the button's bounds.
 */
#include "gui/ResizeButton.h"

#include "BinaryData.h"

namespace Gui
{
ResizeButton::ResizeButton()
    : juce::Button("ResizeButton"),
      normalImage(juce::ImageFileFormat::loadFrom(BinaryData::resize_png, BinaryData::resize_pngSize)),
      hoverImage(juce::ImageFileFormat::loadFrom(BinaryData::resizehover_png, BinaryData::resizehover_pngSize))
{
}

void ResizeButton::mouseEnter(const juce::MouseEvent& event)
{
    // The base handler still runs so the button's own state follows the mouse.
    juce::Button::mouseEnter(event);
    hover = true;
    repaint();
}

void ResizeButton::mouseExit(const juce::MouseEvent& event)
{
    juce::Button::mouseExit(event);
    hover = false;
    repaint();
}

void ResizeButton::paintButton(juce::Graphics& g, bool, bool)
{
    const auto& image = hover ? hoverImage : normalImage;
    // A picture that failed to load, with zero width, draws nothing.
    if (!image.isValid())
        return;
    g.drawImageTransformed(
        image, juce::AffineTransform::scale(static_cast<float>(getWidth()) / static_cast<float>(image.getWidth()),
                                            static_cast<float>(getHeight()) / static_cast<float>(image.getHeight())));
}
} // namespace Gui
