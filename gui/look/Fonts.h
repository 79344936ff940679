#pragma once

#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace Gui::Fonts
{
// An installed typeface: a family and one of its styles.
struct Face
{
    juce::String family;
    juce::String style;
    // Stand-ins wider than the designed face are narrowed by this factor.
    float horizontalScale = 1.0f;
};

// The longest title, "COMPRESSOR", must fit on one line of the title label, whose text area is about
// 4.4 font heights wide at every scale; the designed condensed face takes about 4.25.
constexpr float maxTitleWidthPerHeight = 4.25f;

// The window's two designed families are often not installed, and JUCE draws nothing at all for a
// missing family, so each is resolved once to itself when present, else to a close installed face.
const Face& arial();
const Face& impact();

// Picks the face from the installed families: the first candidate whose family holds its style,
// else the system's default sans-serif face.
Face resolve(const std::vector<Face>& candidates);

// The factor that narrows a face so that text takes at most widthPerHeight font heights; 1 when it fits.
float narrowingFor(const Face& face, const juce::String& text, float widthPerHeight);

juce::Font arial(float height);
juce::Font impact(float height);
} // namespace Gui::Fonts
