/*
 * Paints a picture button whose on field chooses between two images decoded from memory at
 * construction. turnOff clears the field, repaints and writes 0 to the state parameter. showOn
 * only changes what is shown. writeState copies the current field out. Callers decide which of
 * these to use: showOn when showing the processor's state, writeState after the user's click.
 */
#include "gui/widgets/CustomButton.h"

#include "gui/ParameterWrite.h"

CustomButton::CustomButton(juce::AudioProcessorValueTreeState& parameterTree, const void* onImageData, int onImageSize,
                           const void* offImageData, int offImageSize, const juce::String& stateParameter,
                           const juce::String& name, const juce::String& firstParameter,
                           const juce::String& secondParameter)
    : juce::Button("button"), shortName(name), parameterA(firstParameter), parameterB(secondParameter),
      currentParameter(firstParameter), stateParameterID(stateParameter),
      onImage(juce::ImageFileFormat::loadFrom(onImageData, static_cast<size_t>(onImageSize))),
      offImage(juce::ImageFileFormat::loadFrom(offImageData, static_cast<size_t>(offImageSize))), tree(&parameterTree)
{
}

CustomButton::~CustomButton() = default;

void CustomButton::paintButton(juce::Graphics& g, bool, bool)
{
    const auto& image = on != 0 ? onImage : offImage;
    if (!image.isValid())
        return;
    // Stretches the picture over the button, so its width and height scale independently.
    const auto transform =
        juce::AffineTransform::scale(static_cast<float>(getWidth()) / static_cast<float>(image.getWidth()),
                                     static_cast<float>(getHeight()) / static_cast<float>(image.getHeight()));
    g.drawImageTransformed(image, transform);
}

void CustomButton::turnOff()
{
    on = 0;
    repaint();
    // The write happens after the flag changes, so anything reacting to it sees a button that is
    // already off.
    writeParameter(*tree, stateParameterID, 0.0f);
}

void CustomButton::showOn(bool shouldBeOn)
{
    on = shouldBeOn ? 1 : 0;
    repaint();
}

// Any nonzero on field writes 1.
void CustomButton::writeState() { writeParameter(*tree, stateParameterID, on != 0 ? 1.0f : 0.0f); }
