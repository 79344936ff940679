#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include "gui/look/Fonts.h"

namespace
{
// A family that is not installed draws nothing on Linux: every resolved face must measure text.
TEST(Fonts, ResolvedFacesAreInstalledAndMeasureText)
{
    for (const auto* face : {&Gui::Fonts::arial(), &Gui::Fonts::impact()})
    {
        EXPECT_TRUE(juce::Font::findAllTypefaceNames().contains(face->family)) << face->family;
        EXPECT_TRUE(juce::Font::findAllTypefaceStyles(face->family).contains(face->style)) << face->style;
    }
    EXPECT_GT(Gui::Fonts::arial(18.0f).getStringWidthFloat("DELETE"), 0.0f);
    EXPECT_GT(Gui::Fonts::impact(40.0f).getStringWidthFloat("COMPRESSOR"), 0.0f);
}

TEST(Fonts, MissingFamiliesFallBackInOrder)
{
    const Gui::Fonts::Face missing{"No Such Family Anywhere", "Regular"};
    const Gui::Fonts::Face missingStyle{"DejaVu Sans", "No Such Style"};
    const Gui::Fonts::Face present{"DejaVu Sans", "Bold"};
    const auto chosen = Gui::Fonts::resolve({missing, missingStyle, present});
    EXPECT_EQ(chosen.family, present.family);
    EXPECT_EQ(chosen.style, present.style);

    const auto fallback = Gui::Fonts::resolve({missing});
    EXPECT_GT(juce::Font(fallback.family, fallback.style, 20.0f).getStringWidthFloat("AMP 1"), 0.0f);
}

// The window's texts stand in for the designed condensed display face: it must be narrower than the plain face.
TEST(Fonts, ImpactStandInIsCondensedBold)
{
    const juce::String text("COMPRESSOR");
    const auto plain = juce::Font(Gui::Fonts::arial().family, "Bold", 40.0f).getStringWidthFloat(text);
    EXPECT_LT(Gui::Fonts::impact(40.0f).getStringWidthFloat(text), plain);
}
} // namespace
