/*
 * Draws the tuner button from one of two embedded pictures. Mouse entry and exit set the hovered
 * flag and repaint. paintButton chooses the hover or normal picture by that flag, stretches it
 * over the button and dims it while pressed.
 */
#include "gui/panels/TunerButton.h"

#include <BinaryData.h>

namespace Gui
{
TunerButton::TunerButton()
    : juce::Button("TunerButton"),
      normalImage(juce::ImageCache::getFromMemory(BinaryData::tuner_png, BinaryData::tuner_pngSize)),
      hoverImage(juce::ImageCache::getFromMemory(BinaryData::tunerhover_png, BinaryData::tunerhover_pngSize))
{
}

void TunerButton::mouseEnter(const juce::MouseEvent& event)
{
    juce::Button::mouseEnter(event);
    // paintButton chooses the picture by this flag.
    hovered = true;
    repaint();
}

void TunerButton::mouseExit(const juce::MouseEvent& event)
{
    juce::Button::mouseExit(event);
    hovered = false;
    repaint();
}

void TunerButton::paintButton(juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    const auto& image = hovered ? hoverImage : normalImage;
    // A picture that failed to load draws nothing, and this also avoids dividing by a zero picture
    // size.
    if (image.isNull())
        return;
    g.setOpacity(shouldDrawButtonAsDown ? 0.6f : 1.0f);
    // Stretches the picture to fill the button: a 40×20 picture on an 80×40 button scales by 2 on
    // each axis.
    const auto transform = juce::AffineTransform::scale(static_cast<float>(getWidth()) / image.getWidth(),
                                                        static_cast<float>(getHeight()) / image.getHeight());
    g.drawImageTransformed(image, transform);
}
} // namespace Gui
