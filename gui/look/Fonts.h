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
};

// The window's two designed families are often not installed, and JUCE draws nothing at all for a
// missing family, so each is resolved once to itself when present, else to a close installed face.
const Face& arial();
const Face& impact();

// Picks the face from the installed families: the first candidate whose family holds its style,
// else the system's default sans-serif face.
Face resolve(const std::vector<Face>& candidates);

juce::Font arial(float height);
juce::Font impact(float height);
} // namespace Gui::Fonts
