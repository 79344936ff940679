/*
 * Resolves the two designed faces to installed ones, once each through function-local statics, and
 * builds fonts from them; the condensed one also carries a narrowing measured on the longest
 * title.
 */
#include "gui/look/Fonts.h"

namespace Gui::Fonts
{
Face resolve(const std::vector<Face>& candidates)
{
    const auto families = juce::Font::findAllTypefaceNames();
    // Candidates are tried in order, so an earlier installed family and style wins.
    for (const auto& candidate : candidates)
        if (families.contains(candidate.family) &&
            juce::Font::findAllTypefaceStyles(candidate.family).contains(candidate.style))
            return candidate;
    return {juce::Font::getDefaultSansSerifFontName(), juce::Font::getDefaultStyle()};
}

float narrowingFor(const Face& face, const juce::String& text, float widthPerHeight)
{
    // Measured at a fixed height of 100 so the ratio holds at any size: a width of 500 against
    // 4.25 gives 425 / 500 = 0.85.
    constexpr float height = 100.0f;
    const float width = juce::Font(face.family, face.style, height).getStringWidthFloat(text);
    return width > widthPerHeight * height ? widthPerHeight * height / width : 1.0f;
}

const Face& arial()
{
    static const Face face = resolve({{"Arial", "Regular"}, {"Liberation Sans", "Regular"}, {"DejaVu Sans", "Book"}});
    return face;
}

const Face& impact()
{
    static const Face face = []
    {
        auto chosen = resolve({{"Impact", "Regular"},
                               {"Liberation Sans Narrow", "Bold"},
                               {"DejaVu Sans", "Condensed Bold"},
                               {"DejaVu Sans", "Bold"}});
        // Computed once, with the face it measures.
        chosen.horizontalScale = narrowingFor(chosen, "COMPRESSOR", maxTitleWidthPerHeight);
        return chosen;
    }();
    return face;
}

juce::Font arial(float height) { return {arial().family, arial().style, height}; }

juce::Font impact(float height)
{
    juce::Font font(impact().family, impact().style, height);
    font.setHorizontalScale(impact().horizontalScale);
    return font;
}
} // namespace Gui::Fonts
