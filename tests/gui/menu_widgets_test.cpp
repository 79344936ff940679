/*
 * Tests for the preset-menu widgets: NameField layout, click handling and painting, TextLink
 * clicks, the popup menu's look and feel, and the folder icon. Each test drives a widget directly
 * at a fixed size. It sets public fields such as fontHeight, text or hovered, then calls layout(),
 * a mouse handler or a snapshot. It checks geometry, click counts or exact pixel colours.
 */
#include "gui/widgets/FolderIcon.h"
#include "gui/widgets/MenuLookAndFeel.h"
#include "gui/widgets/NameField.h"
#include "gui/widgets/TextLink.h"
#include "tests/gui/GuiTestSupport.h"

namespace
{
using Gui::TavixMenu::NameField;
using Gui::TavixMenu::TextLink;

// Passes a synthetic event straight to mouseUp, so the component's own bounds check decides
// whether it counts as a click, not the desktop's dispatch.
void releaseAt(juce::Component& component, float x, float y)
{
    component.mouseUp(kez::test::pressAt(component, {x, y}, {}));
}

TEST(NameField, SplitsItsWidthIntoTextAndChevron)
{
    // Expected text rectangle and chevron centre for a given size and font height.
    struct Case
    {
        int width, height;
        float fontHeight;
        juce::Rectangle<int> text;
        float chevronX, chevronY;
    };
    const Case cases[] = {
        {327, 44, 20.0f, {13, 0, 279, 44}, 302.8f, 22.0f},
        {164, 22, 10.0f, {7, 0, 140, 22}, 151.9f, 11.0f},
        // Narrower than 0.6 x its height: no room at all, the chevron sits at the padding.
        {20, 44, 20.0f, {13, 0, 0, 44}, 13.2f, 22.0f},
    };
    NameField field;
    for (const auto& c : cases)
    {
        field.setSize(c.width, c.height);
        field.fontHeight = c.fontHeight;
        // layout() reads the current size and fontHeight, so it must follow the setters.
        const auto layout = field.layout();
        EXPECT_EQ(layout.textArea, c.text) << c.width;
        EXPECT_NEAR(layout.chevronCentre.x, c.chevronX, 1e-3f) << c.width;
        EXPECT_NEAR(layout.chevronCentre.y, c.chevronY, 1e-3f) << c.width;
        EXPECT_GT(layout.chevronSize, 0.0f);
    }
}

TEST(NameField, ClicksOnlyWhenReleasedInside)
{
    struct Case
    {
        float x, y;
        bool clicks;
    };
    // With width 327 and height 44, the cases put the right edge between 326.4 (inside) and 326.6
    // (outside), and reject y 44 and any negative coordinate.
    const Case cases[] = {{0, 0, true},     {326, 43, true}, {326.4f, 10, true}, {326.6f, 10, false},
                          {327, 10, false}, {10, 44, false}, {-1, 10, false},    {10, -1, false}};
    NameField field;
    TextLink link{"SAVE", juce::Justification::centredRight, true};
    TextLink separator{"|", juce::Justification::centred, false};
    int clicks = 0;
    for (auto* component : std::initializer_list<juce::Component*>{&field, &link, &separator})
        component->setSize(327, 44);
    // One shared counter serves every component, so it is reset before each release to attribute a
    // click to a single component.
    field.onClick = link.onClick = separator.onClick = [&clicks] { ++clicks; };
    for (const auto& c : cases)
    {
        for (auto* component : std::initializer_list<juce::Component*>{&field, &link})
        {
            clicks = 0;
            releaseAt(*component, c.x, c.y);
            EXPECT_EQ(clicks, c.clicks ? 1 : 0) << c.x << "," << c.y;
        }
        clicks = 0;
        releaseAt(separator, c.x, c.y);
        EXPECT_EQ(clicks, 0) << "a disabled link never clicks";
    }
    bool selfClicks = false, childClicks = false;
    // A link built with false must also refuse mouse clicks for itself, not just ignore releases.
    separator.getInterceptsMouseClicks(selfClicks, childClicks);
    EXPECT_FALSE(selfClicks);
}

TEST(NameField, OutlineBrightensUnderTheMouseAndLongNamesStopBeforeTheChevron)
{
    NameField field;
    field.setSize(327, 44);
    // A 200-character name overflows the text area, which the clipping check below needs.
    field.text = juce::String::repeatedString("Wide Name ", 20);
    // Row 0 at mid width is the outline, which changes colour once hovered is set.
    EXPECT_EQ(kez::test::pixelOf(field, 163, 0).getARGB(), 0xFF3A3A3Au);
    field.hovered = true;
    EXPECT_EQ(kez::test::pixelOf(field, 163, 0).getARGB(), 0xFF676767u);

    // Between the text area's end (x 292) and the chevron's left end nothing but the fill is drawn.
    const auto snapshot = field.createComponentSnapshot(field.getLocalBounds(), false, 1.0f);
    const auto layout = field.layout();
    const int chevronLeft = static_cast<int>(layout.chevronCentre.x - 0.5f * layout.chevronSize);
    // Keeps at least one column in the gap so the loop below cannot pass vacuously.
    ASSERT_GT(chevronLeft, layout.textArea.getRight() + 1);
    for (int x = layout.textArea.getRight() + 1; x < chevronLeft; ++x)
        for (int y = 4; y < 40; ++y)
            ASSERT_EQ(snapshot.getPixelAt(x, y).getARGB(), 0xFF1B1B1Bu) << x << "," << y;
    bool textDrawn = false;
    // Scans the vertical centre row across the text area for any pixel that differs from the fill.
    for (int x = 13; x < 292 && !textDrawn; ++x)
        textDrawn = snapshot.getPixelAt(x, 22).getARGB() != 0xFF1B1B1Bu;
    EXPECT_TRUE(textDrawn) << "the resolved font draws the name";
}

TEST(MenuLookAndFeel, DrawsAFramedDarkMenuInItsFont)
{
    Gui::TavixMenu::MenuLookAndFeel look;
    juce::Image image(juce::Image::ARGB, 60, 40, true);
    {
        juce::Graphics g(image);
        look.drawPopupMenuBackground(g, 60, 40);
    }
    EXPECT_EQ(image.getPixelAt(30, 20).getARGB(), 0xFF272727u);
    // The left column and the bottom-right corner carry the one-pixel frame colour, which differs
    // from the centre.
    EXPECT_EQ(image.getPixelAt(0, 20).getARGB(), 0xFF3A3A3Au);
    EXPECT_EQ(image.getPixelAt(59, 39).getARGB(), 0xFF3A3A3Au);

    look.fontHeight = 20.0f;
    const auto font = look.getPopupMenuFont();
    EXPECT_FLOAT_EQ(font.getHeight(), 20.0f);
    EXPECT_GT(font.getStringWidth("Factory Presets"), 0);
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedTextColourId), juce::Colours::white);

    const auto icon = Gui::TavixMenu::folderIcon();
    ASSERT_NE(icon, nullptr);
    const auto bounds = icon->getDrawableBounds();
    // The icon's drawable is expected to span about 8.8 by 6 units, within one unit either way.
    EXPECT_NEAR(bounds.getWidth(), 8.8f, 1.0f);
    EXPECT_NEAR(bounds.getHeight(), 6.0f, 1.0f);
}
} // namespace
