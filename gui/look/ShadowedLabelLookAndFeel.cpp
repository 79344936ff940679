/*
 * Draws labels with a black drop shadow cut from the same fitted glyph layout as the text and
 * drawn under it, and shrinks the COMPRESSOR title while smallWindow is set; a disabled label
 * halves both opacities.
 */
#include "gui/look/ShadowedLabelLookAndFeel.h"

#include <cmath>

namespace
{
constexpr float shadowOffsetPerHeight = 0.0875f;
constexpr float shadowOpacity = 0.7f;
constexpr float compressorShrink = 2.0f;

// Alpha byte of a fraction, halves away from zero as JUCE rounds them.
juce::uint8 alphaByte(float fraction)
{
    // jlimit keeps the byte in range; a disabled label's 0.35 gives 89.25, stored as 89.
    return static_cast<juce::uint8>(juce::jlimit(0, 255, juce::roundToInt(255.0f * fraction)));
}
} // namespace

juce::Font ShadowedLabelLookAndFeel::getLabelFont(juce::Label& label)
{
    auto font = label.getFont();
    if (smallWindow && label.getText().trim() == "COMPRESSOR")
        font.setHeight(font.getHeight() - compressorShrink);
    return font;
}

void ShadowedLabelLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));

    // While editing, only the background and border are drawn; the label's text editor shows the
    // text.
    if (label.isBeingEdited())
    {
        if (label.isEnabled())
            g.setColour(label.findColour(juce::Label::outlineColourId));
    }
    else
    {
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont(label);
        const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        // Whole font heights that fit, at least one: a 30-pixel area and a 14-pixel font give 2.
        const int maxLines =
            juce::jmax(1, static_cast<int>(static_cast<float>(textArea.getHeight()) / font.getHeight()));
        const auto text = label.getText();
        const auto justification = label.getJustificationType();
        const auto minScale = label.getMinimumHorizontalScale();
        g.setFont(font);

        if (text.isNotEmpty())
        {
            juce::GlyphArrangement glyphs;
            // The same arguments as drawFittedText below, so the shadow's outline matches the
            // drawn glyphs.
            glyphs.addFittedText(font, text, static_cast<float>(textArea.getX()), static_cast<float>(textArea.getY()),
                                 static_cast<float>(textArea.getWidth()), static_cast<float>(textArea.getHeight()),
                                 justification, maxLines, minScale);
            juce::Path shadow;
            glyphs.createPath(shadow);
            // The shadow falls 60 degrees below the horizontal, to the right, by a length that grows with the font.
            const float offset = shadowOffsetPerHeight * font.getHeight();
            // At height 20 the offset is 1.75: 0.875 right and about 1.52 down.
            shadow.applyTransform(juce::AffineTransform::translation(0.5f * offset, 0.8660254f * offset));
            g.setColour(juce::Colours::black.withAlpha(alphaByte(shadowOpacity * alpha)));
            g.fillPath(shadow);
        }

        g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.drawFittedText(text, textArea, justification, maxLines, minScale);
        // This colour is what the closing drawRect strokes the border with.
        g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }

    g.drawRect(label.getLocalBounds());
}
