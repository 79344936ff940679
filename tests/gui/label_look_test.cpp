/*
 * Tests the shadowed label look: which labels get a smaller font, and how the shadow and text come
 * out in pixels. The fixture draws a label in white, 40 px, centred in 120 by 60, onto an image.
 * It counts dark pixels as shadow and bright ones as text, and takes the most frequent alpha of
 * each as its plain fill. The tests compare those counts and alphas for a normal, a disabled and
 * an empty label.
 */
#include <algorithm>
#include <array>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/look/Fonts.h"
#include "gui/look/ShadowedLabelLookAndFeel.h"

namespace
{
// Only the small window with the exact uppercase word shrinks the font, to 18. Spaces around it or
// a trailing newline still shrink; lowercase or a suffix like " 2" keep 20.
TEST(ShadowedLabel, CompressorTitleShrinksOnlyAtTheSmallestWindow)
{
    const struct
    {
        bool smallWindow;
        const char* text;
        float height;
    } cases[] = {
        {true, "COMPRESSOR\n", 18.0f}, {true, "  COMPRESSOR ", 18.0f}, {false, "COMPRESSOR\n", 20.0f},
        {true, "Compressor", 20.0f},   {true, "REVERB\n", 20.0f},      {true, "COMPRESSOR 2", 20.0f},
    };
    ShadowedLabelLookAndFeel look;
    juce::Label label;
    label.setFont(Gui::Fonts::impact(20.0f));
    for (const auto& c : cases)
    {
        look.smallWindow = c.smallWindow;
        label.setText(c.text, juce::dontSendNotification);
        EXPECT_FLOAT_EQ(look.getLabelFont(label).getHeight(), c.height) << c.text << c.smallWindow;
    }
}

class ShadowPixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        label.setLookAndFeel(&look);
        label.setBounds(0, 0, 120, 60);
        label.setFont(Gui::Fonts::impact(40.0f));
        label.setColour(juce::Label::textColourId, juce::Colours::white);
        label.setJustificationType(juce::Justification::centred);
    }
    void TearDown() override { label.setLookAndFeel(nullptr); }

    // Dark pixels are the shadow's, bright ones the text's; the alpha that most of each show is the
    // plain fill, free of antialiased edges and of text drawn over shadow.
    struct Count
    {
        int shadow = 0, shadowAlpha = 0, text = 0, textAlpha = 0;
    };
    // The index of the largest bucket is the alpha itself. Ties go to the lowest alpha, and an
    // all-zero histogram gives 0.
    static int mostCommon(const std::array<int, 256>& histogram)
    {
        return static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    }
    Count countPixels()
    {
        const auto picture = label.createComponentSnapshot(label.getLocalBounds(), false, 1.0f);
        Count count;
        std::array<int, 256> shadowAlphas{}, textAlphas{};
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                const auto pixel = picture.getPixelAt(x, y);
                // Pixels with brightness between 0.1 and 0.9, such as antialiased edges or text
                // blended over shadow, are counted as neither.
                if (pixel.getAlpha() == 0)
                    continue;
                if (pixel.getBrightness() < 0.1f)
                {
                    ++count.shadow;
                    ++shadowAlphas[pixel.getAlpha()];
                }
                else if (pixel.getBrightness() > 0.9f)
                {
                    ++count.text;
                    ++textAlphas[pixel.getAlpha()];
                }
            }
        count.shadowAlpha = mostCommon(shadowAlphas);
        count.textAlpha = mostCommon(textAlphas);
        return count;
    }

    ShadowedLabelLookAndFeel look;
    juce::Label label;
};

TEST_F(ShadowPixels, TextCastsATranslucentShadowBelowRight)
{
    label.setText("GATE", juce::dontSendNotification);
    const auto count = countPixels();
    EXPECT_GT(count.text, 50);
    EXPECT_GT(count.shadow, 20);
    // 70 % of 255 is 178.5, hence the tolerance of 1.
    EXPECT_NEAR(count.shadowAlpha, 178, 1) << "70 % black";
    EXPECT_EQ(count.textAlpha, 255);
}

TEST_F(ShadowPixels, DisabledLabelHalvesTextAndShadow)
{
    label.setText("GATE", juce::dontSendNotification);
    label.setEnabled(false);
    const auto count = countPixels();
    EXPECT_GT(count.shadow, 20);
    // Disabling halves both: 0.35 × 255 ≈ 89, and 255 / 2 ≈ 128.
    EXPECT_NEAR(count.shadowAlpha, 89, 1) << "35 % black";
    EXPECT_NEAR(count.textAlpha, 128, 1);
}

TEST_F(ShadowPixels, EmptyLabelDrawsNoShadow)
{
    label.setText({}, juce::dontSendNotification);
    const auto count = countPixels();
    EXPECT_EQ(count.shadow, 0);
    EXPECT_EQ(count.text, 0);
}
} // namespace
