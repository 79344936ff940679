#include <algorithm>
#include <cmath>
#include <iterator>

#include "tests/gui/GuiTestSupport.h"

#include "BinaryData.h"
#include "gui/EditorKeys.h"
#include "plugin/Constants.h"

namespace
{
using kez::test::EditorTest;
using Box = juce::Rectangle<int>;

// The smallest box holding every pixel of the image below the gain knobs (the top quarter of the square) for
// which the test holds.
template <typename PixelTest>
Box boxOfPixelsBelowTheGainKnobs(const juce::Image& image, int side, PixelTest&& holds)
{
    Box box;
    for (int y = side / 4; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (holds(x, y))
                box = box.isEmpty() ? Box(x, y, 1, 1) : box.getUnion(Box(x, y, 1, 1));
    return box;
}

// What the window fills in before the art, and what it shows beyond the square.
juce::Colour fillUnderTheArt(juce::Component& window)
{
    return window.getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
}
juce::Colour plainBackground() { return Constants::darkBackgroundColour; }

bool isLit(juce::Colour pixel)
{
    const auto light = Constants::lightColour;
    return std::abs(pixel.getRed() - light.getRed()) <= 4 && std::abs(pixel.getGreen() - light.getGreen()) <= 4 &&
           std::abs(pixel.getBlue() - light.getBlue()) <= 4;
}

// How far a ring reaches from a centre to the left, right, top and bottom.
struct Reach
{
    double left, right, up, down;
};

// The main knob turned fully up lights an arc from -135 to +135 degrees: its box spans the whole width of the
// arc's ellipse, its top and, below the centre, the ends at 45 degrees under the horizontal. The half-width and
// half-height of that ellipse are equal for a round ring.
struct LitArc
{
    LitArc(const juce::Image& snapshot, int side)
    {
        const auto lit = boxOfPixelsBelowTheGainKnobs(
            snapshot, side, [&snapshot](int x, int y) { return isLit(snapshot.getPixelAt(x, y)); });
        across = lit.getWidth() / 2.0;
        down = lit.getHeight() / (1.0 + std::sqrt(0.5));
        centre = {lit.getX() + across, lit.getY() + down};
    }

    double across, down;
    juce::Point<double> centre;
};

// The window's own painting (the art behind its children) against the bare background art drawn into the
// square: below the gain knobs, what differs is the main knob's outer ring.
Reach outerRingAbout(EqAudioProcessorEditor& window, int side, juce::Point<double> centre)
{
    const auto background = juce::ImageCache::getFromMemory(BinaryData::background_png, BinaryData::background_pngSize);
    juce::Image own(juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
    juce::Image bare(juce::Image::ARGB, side, side, true);
    {
        juce::Graphics g(own);
        window.paint(g);
    }
    {
        juce::Graphics g(bare);
        g.fillAll(fillUnderTheArt(window));
        g.drawImage(background, 0, 0, side, side, 0, 0, background.getWidth(), background.getHeight());
    }
    const auto plain = plainBackground();
    const auto ring =
        boxOfPixelsBelowTheGainKnobs(own, side,
                                     [&](int x, int y)
                                     {
                                         const bool inSquare = x < side && y < side;
                                         return own.getPixelAt(x, y) != (inSquare ? bare.getPixelAt(x, y) : plain);
                                     });
    return {centre.x - ring.getX(), ring.getRight() - centre.x, centre.y - ring.getY(), ring.getBottom() - centre.y};
}

// Pixels of the granted window that are not what a window granted only the square draws there, or, outside the
// square, not the plain background.
int pixelsUnlikeTheSquare(const juce::Image& granted, const juce::Image& square, juce::Colour plain)
{
    int unlike = 0;
    for (int y = 0; y < granted.getHeight(); ++y)
        for (int x = 0; x < granted.getWidth(); ++x)
        {
            const bool inSquare = x < square.getWidth() && y < square.getHeight();
            unlike += granted.getPixelAt(x, y) != (inSquare ? square.getPixelAt(x, y) : plain) ? 1 : 0;
        }
    return unlike;
}

// A host may grant a size of another shape than the square asked for. The design is then drawn at one scale in
// the square of the shorter side, as a window granted that square draws it: the knob's lit arc and its outer ring
// round and about one centre, every scale holder at the scale of the cycle nearest the square and every font at
// the square's own scale (side / 980), the rest plain background.
TEST_F(EditorTest, AWindowOfAnotherShapeDrawsItsShorterSidesSquareAtOneScale)
{
    const struct
    {
        int width, height;
        double scale;
    } cases[] = {{735, 660, 0.75}, {980, 600, 0.5}, {1400, 735, 0.75}, {600, 900, 0.5}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        processor->uiScale = 1.0;
        tree().state.setProperty(StateProperties::size, 1.0, nullptr);
        auto& window = openEditor();
        auto& panel = window.centralComponents;
        setParameter(ParameterIds::ampGain, static_cast<float>(panel.mainKnob.getMaximum()));
        runMessagesFor(20);
        const int side = juce::jmin(c.width, c.height);

        window.setSize(side, side);
        const auto square = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
        const LitArc squareArc(square, side);
        const auto squareRing = outerRingAbout(window, side, squareArc.centre);

        window.setSize(c.width, c.height);
        const auto granted = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
        const LitArc arc(granted, side);
        const auto ring = outerRingAbout(window, side, arc.centre);

        EXPECT_NEAR(arc.across, arc.down, 0.025 * arc.down) << "the lit arc is round";
        EXPECT_NEAR(ring.left + ring.right, ring.up + ring.down, 0.02 * (ring.up + ring.down))
            << "the outer ring is round";
        EXPECT_NEAR(arc.centre.x, squareArc.centre.x, 1.0);
        EXPECT_NEAR(arc.centre.y, squareArc.centre.y, 1.0);
        for (const auto& [reach, inSquare] :
             {std::pair(ring.left, squareRing.left), std::pair(ring.right, squareRing.right),
              std::pair(ring.up, squareRing.up), std::pair(ring.down, squareRing.down)})
            EXPECT_NEAR(reach, inSquare, 1.0) << "the outer ring lies about the knob as in a square window";

        EXPECT_DOUBLE_EQ(processor->uiScale.load(), c.scale);
        EXPECT_DOUBLE_EQ(panel.scale, c.scale);
        EXPECT_DOUBLE_EQ(static_cast<double>(tree().state.getProperty(StateProperties::size)), c.scale);
        EXPECT_FLOAT_EQ(panel.titleLabel.getFont().getHeight(), static_cast<float>(40.0 * side / 980.0));
        EXPECT_FLOAT_EQ(panel.valueLabel.getFont().getHeight(), static_cast<float>(28.0 * side / 980.0));
        EXPECT_FLOAT_EQ(panel.inputLabel.getFont().getHeight(), static_cast<float>(15.0 * side / 980.0));
        EXPECT_FLOAT_EQ(panel.outputLabel.getFont().getHeight(), static_cast<float>(15.0 * side / 980.0));

        EXPECT_EQ(pixelsUnlikeTheSquare(granted, square, plainBackground()), 0);
    }
}

// How wide the text of a label is drawn: the span of its light pixels, the label drawn on its own (its
// shadow is dark and the panel behind it is left out).
int inkWidth(juce::Label& label)
{
    const auto drawn = label.createComponentSnapshot(label.getLocalBounds(), false, 1.0f);
    int left = drawn.getWidth();
    int right = -1;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
            if (const auto pixel = drawn.getPixelAt(x, y); pixel.getAlpha() > 128 && pixel.getBrightness() > 0.5f)
            {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < left ? 0 : right - left + 1;
}

// A host may grant an odd size that no scale of the cycle fits. The knob's title, value and gain labels are
// then drawn at the scale of the square, as the art, the knobs, the preset bar and the cabinet row are: their
// font heights are the design's times side / 980, and their text spans the same share of the square as in the
// design.
TEST_F(EditorTest, TheKnobsFontsTakeTheScaleOfTheSquareAtAnOddGrantedSize)
{
    struct Line
    {
        juce::Label CentralComponents::*label;
        const char* text;
        float designHeight;
        // The gain labels' small plain face is fitted to whole pixels, a tenth of their width at these sizes.
        bool widthCompared;
    };
    const Line lines[] = {{&CentralComponents::titleLabel, "Neo Soul", 40.0f, true},
                          {&CentralComponents::valueLabel, "26%", 28.0f, true},
                          {&CentralComponents::inputLabel, "0.0 dB", 15.0f, false},
                          {&CentralComponents::outputLabel, "20.0 dB", 15.0f, false}};
    const struct
    {
        int width, height;
    } sizes[] = {{980, 980}, {1000, 578}, {900, 878}};

    double designShare[std::size(lines)] = {};
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(juce::String(size.width) + " x " + juce::String(size.height));
        auto& window = openEditor();
        window.setSize(size.width, size.height);
        auto& panel = window.centralComponents;
        const int side = std::min(size.width, size.height);
        for (size_t i = 0; i < std::size(lines); ++i)
        {
            auto& label = panel.*lines[i].label;
            SCOPED_TRACE(lines[i].text);
            label.setText(lines[i].text, juce::dontSendNotification);
            EXPECT_FLOAT_EQ(label.getFont().getHeight(), lines[i].designHeight * static_cast<float>(side) / 980.0f);
            const double share = inkWidth(label) / static_cast<double>(side);
            if (side == 980)
                designShare[i] = share;
            else if (lines[i].widthCompared)
            {
                EXPECT_NEAR(share, designShare[i], 0.05 * designShare[i]) << "the text's width in the square";
            }
        }
    }
}
} // namespace
