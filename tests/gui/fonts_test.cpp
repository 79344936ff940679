/*
 * Checks that the faces Gui::Fonts resolves are installed and measure text. It also checks that
 * resolve picks the first listed face whose family and style both exist, and that it still yields
 * a face that draws when none exists. The impact face must keep "COMPRESSOR" within
 * maxTitleWidthPerHeight times its height, and narrowingFor may only scale down.
 */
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
        // The family alone is not enough: the style must also exist within that family.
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
    // The first two faces each lack their family or their style, so the third must win.
    const auto chosen = Gui::Fonts::resolve({missing, missingStyle, present});
    EXPECT_EQ(chosen.family, present.family);
    EXPECT_EQ(chosen.style, present.style);

    const auto fallback = Gui::Fonts::resolve({missing});
    EXPECT_GT(juce::Font(fallback.family, fallback.style, 20.0f).getStringWidthFloat("AMP 1"), 0.0f);
}

// The title label holds "COMPRESSOR" on one line only when the face is as narrow as the designed one.
TEST(Fonts, ImpactStandInFitsTheLongestTitle)
{
    // The limit grows with height, and the test allows 1% over it.
    for (const float height : {18.0f, 20.0f, 30.0f, 40.0f})
        EXPECT_LE(Gui::Fonts::impact(height).getStringWidthFloat("COMPRESSOR"),
                  Gui::Fonts::maxTitleWidthPerHeight * height * 1.01f)
            << height;
}

TEST(Fonts, NarrowingOnlyShrinksWideFaces)
{
    const auto& face = Gui::Fonts::arial();
    // The word's natural width per unit of height.
    const float width = juce::Font(face.family, face.style, 100.0f).getStringWidthFloat("COMPRESSOR") / 100.0f;
    // Allowed twice the natural width, the factor stays capped at 1.
    EXPECT_FLOAT_EQ(Gui::Fonts::narrowingFor(face, "COMPRESSOR", width * 2.0f), 1.0f);
    // Allowed half the natural width, the factor is the ratio, 0.5w / w = 0.5.
    EXPECT_NEAR(Gui::Fonts::narrowingFor(face, "COMPRESSOR", width * 0.5f), 0.5f, 1e-4f);
}
} // namespace
