/*
 * Checks the editor's picture buttons without opening a window: a CustomButton built from the amp
 * on and off images and tied to the processor's parameter tree, and the ResizeButton. Pictures are
 * compared through component snapshots, either pixel by pixel or by the share of pixels with any
 * alpha. The tests therefore depend only on what gets drawn. PictureButtonTest takes the tree that
 * turnOff writes into from the processor EditorTest makes for each test.
 */
#include "tests/gui/GuiTestSupport.h"

#include "BinaryData.h"
#include "gui/ResizeButton.h"
#include "gui/widgets/CustomButton.h"

namespace
{
using kez::test::EditorTest;

class PictureButtonTest : public EditorTest
{
protected:
    // Only the name of the parameter that holds the on state varies, so a test can pick one the
    // tree has or one it lacks.
    CustomButton makeButton(const char* stateParameter)
    {
        return {tree(),
                BinaryData::button_amp_on_png,
                BinaryData::button_amp_on_pngSize,
                BinaryData::button_amp_off_png,
                BinaryData::button_amp_off_pngSize,
                stateParameter,
                "gain",
                "amp gain",
                "amp gain"};
    }

    // The share of pixels the picture covers, and whether two pictures differ anywhere.
    static float coverage(const juce::Image& picture)
    {
        int covered = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                covered += picture.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
        // Callers size the button first, since a snapshot with zero area would divide by zero
        // here.
        return static_cast<float>(covered) / static_cast<float>(picture.getWidth() * picture.getHeight());
    }
};

// The 104 x 63 picture fills the button whatever its bounds, and hover or press change nothing.
TEST_F(PictureButtonTest, PictureStretchesOverTheBoundsAndFollowsTheOnFlag)
{
    auto button = makeButton("gain state");
    // The image bounds report the picture's own size, whatever setBounds is given later.
    ASSERT_EQ(button.getImageBounds(), juce::Rectangle<int>(104, 63));
    // One size near half the picture's size and one far wider than its aspect, so stretching is
    // checked in both directions.
    for (const auto& size : {juce::Rectangle<int>(52, 32), juce::Rectangle<int>(200, 40)})
    {
        button.setBounds(size);
        const auto off = button.createComponentSnapshot(button.getLocalBounds(), false, 1.0f);
        EXPECT_GT(coverage(off), 0.8f) << size.toString();
        // The picture's corners are rounded; its edges reach the bounds' edges.
        EXPECT_GT(off.getPixelAt(size.getWidth() / 2, 1).getAlpha(), 0) << size.toString();
        // height - 2 is the row just inside the bottom edge, matching y = 1 at the top.
        EXPECT_GT(off.getPixelAt(size.getWidth() / 2, size.getHeight() - 2).getAlpha(), 0) << size.toString();

        // setState drives the look directly, with no mouse involved. It is reset before the flag
        // changes, so the on snapshot differs from off only by the flag.
        button.setState(juce::Button::buttonDown);
        const auto pressed = button.createComponentSnapshot(button.getLocalBounds(), false, 1.0f);
        button.setState(juce::Button::buttonNormal);
        // The flag is written directly, not through the parameter, so the snapshot shows how
        // painting reads it.
        button.on = 1;
        const auto on = button.createComponentSnapshot(button.getLocalBounds(), false, 1.0f);
        button.on = 0;

        int pressedDiffers = 0, onDiffers = 0;
        for (int y = 0; y < size.getHeight(); ++y)
            for (int x = 0; x < size.getWidth(); ++x)
            {
                pressedDiffers += pressed.getPixelAt(x, y) != off.getPixelAt(x, y) ? 1 : 0;
                onDiffers += on.getPixelAt(x, y) != off.getPixelAt(x, y) ? 1 : 0;
            }
        EXPECT_EQ(pressedDiffers, 0) << "a press does not change the picture";
        EXPECT_GT(onDiffers, 0);
    }
}

TEST_F(PictureButtonTest, TurnOffWritesFalseIntoTheStateParameterEveryTime)
{
    auto button = makeButton("gain state");
    // setParameter converts a real value through convertTo0to1, and a value under 0.5 then reads
    // as false.
    setParameter("gain state", 1.0f);
    button.on = 1;
    button.turnOff();
    EXPECT_EQ(button.on, 0);
    EXPECT_LT(parameter("gain state"), 0.5f);

    setParameter("gain state", 1.0f);
    // The parameter is raised again while the flag stays 0, so only a write that ignores the flag
    // can bring it down.
    button.turnOff();
    EXPECT_LT(parameter("gain state"), 0.5f) << "already off, still written";
}

TEST_F(PictureButtonTest, AStateParameterTheTreeLacksIsWrittenNowhere)
{
    // The tree has no parameter by this name, so turnOff finds nothing to write, yet it must still
    // clear the flag.
    auto button = makeButton("ir state");
    button.on = 1;
    // The whole state is compared as XML, so a write anywhere in the tree would show.
    const auto before = tree().copyState().toXmlString();
    button.turnOff();
    EXPECT_EQ(button.on, 0);
    EXPECT_EQ(tree().copyState().toXmlString(), before);
}

TEST_F(PictureButtonTest, AnUndecodablePictureDrawsNothing)
{
    // Three bytes given as both the on and the off picture; the test expects nothing to be drawn
    // from them.
    const char garbage[3] = {1, 2, 3};
    CustomButton button(tree(), garbage, 3, garbage, 3, "gain state", "gain", "amp gain", "amp gain");
    button.setSize(50, 30);
    EXPECT_EQ(coverage(button.createComponentSnapshot(button.getLocalBounds(), false, 1.0f)), 0.0f);
}
TEST(ResizeButton, ShowsItsHoverPictureOnlyUnderTheMouse)
{
    // mouseEnter and mouseExit are called directly with a built event, so no real mouse is needed.
    Gui::ResizeButton button;
    button.setSize(28, 28);
    const auto snapshot = [&button] { return button.createComponentSnapshot(button.getLocalBounds(), false, 1.0f); };
    const auto differ = [](const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return true;
        return false;
    };
    const auto normal = snapshot();
    const auto event = kez::test::pressAt(button, {14.0f, 14.0f}, {});
    button.mouseEnter(event);
    const auto hovered = snapshot();
    button.mouseExit(event);
    EXPECT_TRUE(differ(normal, hovered));
    // After mouseExit the picture must match the first snapshot exactly.
    EXPECT_FALSE(differ(normal, snapshot()));
    EXPECT_EQ(button.getName(), "ResizeButton");
}
} // namespace
