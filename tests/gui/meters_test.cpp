#include "tests/gui/GuiTestSupport.h"

#include <limits>

#include "gui/widgets/ClipIndicator.h"
#include "gui/widgets/HorizontalMeter.h"

namespace
{
using kez::test::EditorTest;
using kez::test::pixelOf;

// A 5 x 66 bar: one pixel per dB from -60 (empty) to +6 (full), rising from the bottom.
TEST(Meter, BarRisesLinearlyInDecibels)
{
    const struct
    {
        float level;
        int whiteRows;
    } cases[] = {{-100.0f, 0}, {-60.0f, 0}, {-59.0f, 1}, {-27.0f, 33}, {0.0f, 60}, {6.0f, 66}, {24.0f, 66}};
    Gui::HorizontalMeter meter;
    meter.setSize(5, 66);
    for (const auto& c : cases)
    {
        meter.level = c.level;
        const auto picture = meter.createComponentSnapshot(meter.getLocalBounds(), false, 1.0f);
        for (int row = 0; row < 66; ++row)
        {
            const bool white = row >= 66 - c.whiteRows;
            ASSERT_EQ(picture.getPixelAt(2, row), white ? juce::Colours::white : juce::Colours::black)
                << c.level << " dB, row " << row;
        }
    }
}

TEST(ClipLight, LightsFromZeroDecibels)
{
    const struct
    {
        float level;
        bool lit;
    } cases[] = {{0.0f, true},
                 {-0.01f, false},
                 {12.0f, true},
                 {-60.0f, false},
                 {std::numeric_limits<float>::quiet_NaN(), false},
                 {std::numeric_limits<float>::infinity(), true}};
    for (const auto& c : cases)
    {
        Gui::clipIndicator light;
        light.setClip(c.level);
        EXPECT_EQ(light.isLit(), c.lit) << c.level;
    }
}

TEST(ClipLight, PaintsRedOnlyInItsTopTwentyRowsAndAPressClearsIt)
{
    Gui::clipIndicator light;
    light.setSize(5, 30);
    EXPECT_EQ(pixelOf(light, 2, 1), juce::Colours::black);

    light.setClip(0.0f);
    EXPECT_EQ(pixelOf(light, 2, 1), juce::Colours::red);
    EXPECT_EQ(pixelOf(light, 2, 19), juce::Colours::red);
    EXPECT_EQ(pixelOf(light, 2, 20).getAlpha(), 0);

    light.mouseDown(kez::test::pressAt(light, {2.0f, 1.0f}, {}));
    EXPECT_FALSE(light.isLit());
    EXPECT_EQ(pixelOf(light, 2, 1), juce::Colours::black);
}

// The delayed clearing holds only a weak reference: a light destroyed before it fires is skipped.
TEST(ClipLight, ClearingAfterTheLightIsGoneDoesNothing)
{
    auto light = std::make_unique<Gui::clipIndicator>();
    light->setClip(3.0f);
    light.reset();
    EditorTest::runMessagesFor(Gui::clipIndicator::holdMilliseconds + 200);
    SUCCEED();
}

// Lit at 0 s and again at 3 s: the first clearing darkens it at 5 s all the same.
TEST(ClipLight, ClearsFiveSecondsAfterLighting)
{
    Gui::clipIndicator light;
    light.setClip(0.5f);
    EditorTest::runMessagesFor(3000);
    light.setClip(0.0f);
    EditorTest::runMessagesFor(Gui::clipIndicator::holdMilliseconds - 3000 - 500);
    EXPECT_TRUE(light.isLit());
    EditorTest::runMessagesFor(1000);
    EXPECT_FALSE(light.isLit());
}

TEST_F(EditorTest, MetersFollowTheProcessorOnTheTimer)
{
    auto& window = openEditor();
    // Before the first preparation nothing has played: both bars stand empty and both lights stay dark.
    window.timerCallback();
    for (auto* meter : {&window.inputMeter, &window.outputMeter})
    {
        EXPECT_LE(meter->level, -60.0f);
        EXPECT_EQ(kez::test::pixelOf(*meter, 0, meter->getHeight() - 1), juce::Colours::black);
    }
    EXPECT_FALSE(window.inputClip.isLit());
    EXPECT_FALSE(window.outputClip.isLit());

    processor->prepareToPlay(48000.0, 256);
    window.timerCallback();
    EXPECT_FLOAT_EQ(window.inputMeter.level, -100.0f);
    EXPECT_FLOAT_EQ(window.outputMeter.level, -100.0f);
}
} // namespace
