#include "gui/look/Fonts.h"

namespace Gui::Fonts
{
Face resolve(const std::vector<Face>& candidates)
{
    const auto families = juce::Font::findAllTypefaceNames();
    for (const auto& candidate : candidates)
        if (families.contains(candidate.family) &&
            juce::Font::findAllTypefaceStyles(candidate.family).contains(candidate.style))
            return candidate;
    return {juce::Font::getDefaultSansSerifFontName(), juce::Font::getDefaultStyle()};
}

const Face& arial()
{
    static const Face face = resolve({{"Arial", "Regular"}, {"Liberation Sans", "Regular"}, {"DejaVu Sans", "Book"}});
    return face;
}

const Face& impact()
{
    static const Face face = resolve({{"Impact", "Regular"},
                                      {"DejaVu Sans", "Condensed Bold"},
                                      {"Liberation Sans Narrow", "Bold"},
                                      {"DejaVu Sans", "Bold"}});
    return face;
}

juce::Font arial(float height) { return {arial().family, arial().style, height}; }

juce::Font impact(float height) { return {impact().family, impact().style, height}; }
} // namespace Gui::Fonts
