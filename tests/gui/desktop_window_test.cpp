#include <cstdlib>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "tests/gui/GuiTestSupport.h"

// Windows on a real display, where keyboard focus exists: ctest runs this binary on a virtual display.
namespace
{
using kez::test::EditorTest;

bool onADisplay() { return std::getenv("DISPLAY") != nullptr; }

// A press and release of the main mouse button at a point of a window's peer, as the display sends them.
void clickAt(juce::ComponentPeer& peer, juce::Point<int> position)
{
    const auto at = position.toFloat();
    const auto now = juce::Time::currentTimeMillis();
    peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                          juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                          juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
    peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                          juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                          now + 50);
}

// Shows a component as its own window and gives that window the display's keyboard focus.
juce::ComponentPeer& showFocused(juce::Component& window)
{
    window.addToDesktop(0);
    window.setVisible(true);
    auto& peer = *window.getPeer();
    EditorTest::runMessagesUntil(
        [&peer]
        {
            peer.grabFocus();
            return peer.isFocused();
        });
    return peer;
}

// The plug-in's editor inside the Standalone's window.
EqAudioProcessorEditor* editorIn(juce::StandaloneFilterWindow& window)
{
    if (auto* content = window.getContentComponent())
        for (auto* child : content->getChildren())
            if (auto* editor = dynamic_cast<EqAudioProcessorEditor*>(child))
                return editor;
    return nullptr;
}

// Everything the editor could change: parameters, state properties and the lit slot.
struct Setting
{
    juce::StringPairArray values;
    juce::String litSlots;

    static Setting of(EqAudioProcessor& processor, EqAudioProcessorEditor& window)
    {
        Setting s;
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                s.values.set(ranged->getParameterID(), juce::String(ranged->getValue()));
        const auto state = processor.apvts.state;
        for (int i = 0; i < state.getNumProperties(); ++i)
            s.values.set(state.getPropertyName(i).toString(), state.getProperty(state.getPropertyName(i)).toString());
        for (auto* slot : window.centralComponents.presetButtons)
            s.litSlots << slot->on;
        return s;
    }

    bool operator==(const Setting& other) const { return values == other.values && litSlots == other.litSlots; }
};

// A click on a control, then keys a player or a host's shortcut sends: the keys fire nothing, change nothing,
// and are left unused for the host.
TEST_F(EditorTest, KeysAfterAClickChangeNothing)
{
    ASSERT_TRUE(onADisplay()) << "needs a display; ctest runs this binary on a virtual one";
    auto& window = openEditor();
    auto& panel = window.centralComponents;
    auto& peer = showFocused(window);
    ASSERT_TRUE(peer.isFocused());

    const juce::KeyPress keys[] = {
        juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::spaceKey),
        juce::KeyPress(juce::KeyPress::upKey),     juce::KeyPress(juce::KeyPress::rightKey),
        juce::KeyPress(juce::KeyPress::downKey),   juce::KeyPress(juce::KeyPress::pageUpKey),
        juce::KeyPress(juce::KeyPress::tabKey),    juce::KeyPress(juce::KeyPress::returnKey)};
    const struct
    {
        const char* name;
        juce::Component& control;
    } clicked[] = {{"main knob", panel.mainKnob},         {"input knob", panel.inputKnob},
                   {"fx button", panel.fxButton},         {"p2 slot", panel.p2Button},
                   {"tuner button", window.tuner.button}, {"tuner button again", window.tuner.button}};
    for (const auto& c : clicked)
    {
        SCOPED_TRACE(c.name);
        clickAt(peer, window.getLocalArea(&c.control, c.control.getLocalBounds()).getCentre());
        runMessagesFor(50);
        const auto before = Setting::of(*processor, window);
        for (const auto& key : keys)
        {
            EXPECT_FALSE(peer.handleKeyPress(key)) << key.getTextDescription() << " is left for the host";
            runMessagesFor(20);
            EXPECT_TRUE(Setting::of(*processor, window) == before) << key.getTextDescription();
        }
    }
}

// The tuner's reference field takes typing as a player gives it, a click and the number, and the keys after it
// fire nothing again.
TEST_F(EditorTest, TheTunerReferenceFieldTakesTyping)
{
    ASSERT_TRUE(onADisplay()) << "needs a display; ctest runs this binary on a virtual one";
    auto& window = openEditor();
    auto& peer = showFocused(window);
    const auto clickOn = [&](juce::Component& control)
    {
        clickAt(peer, window.getLocalArea(&control, control.getLocalBounds()).getCentre());
        runMessagesFor(50);
    };
    clickOn(window.tuner.button);
    ASSERT_TRUE(window.tuner.isOpen());
    auto& field = window.tuner.panel.referenceLabel;
    clickOn(field);
    ASSERT_TRUE(field.isBeingEdited());

    for (const auto character : juce::String("442"))
        EXPECT_TRUE(peer.handleKeyPress(juce::KeyPress(character, juce::ModifierKeys(), character)));
    EXPECT_TRUE(peer.handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey)));
    runMessagesFor(50);
    EXPECT_FALSE(field.isBeingEdited());
    EXPECT_EQ(processor->tunerReferencePitch.load(), 442.0f);
    EXPECT_EQ(field.getText(), "A= 442 Hertz");

    clickOn(window.tuner.button);
    ASSERT_FALSE(window.tuner.isOpen());
    clickOn(window.centralComponents.mainKnob);
    const auto before = Setting::of(*processor, window);
    for (const auto& key : {juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::spaceKey),
                            juce::KeyPress('4', juce::ModifierKeys(), '4')})
    {
        EXPECT_FALSE(peer.handleKeyPress(key)) << key.getTextDescription() << " is left for the host";
        runMessagesFor(20);
        EXPECT_TRUE(Setting::of(*processor, window) == before) << key.getTextDescription();
    }
    EXPECT_EQ(processor->tunerReferencePitch.load(), 442.0f);
}

// The Standalone's window keeps its Options button (audio settings, saved states) where it shows, and a click
// on it opens the menu.
TEST(StandaloneWindow, OptionsButtonShowsAndOpensItsMenu)
{
    ASSERT_TRUE(onADisplay()) << "needs a display; ctest runs this binary on a virtual one";
    {
        juce::StandaloneFilterWindow window("Kez Tavix", juce::Colours::black, nullptr, false);
        auto& peer = showFocused(window);
        ASSERT_TRUE(peer.isFocused());
        juce::TextButton* options = nullptr;
        for (auto* child : window.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child);
                button != nullptr && button->getButtonText() == "Options")
                options = button;
        ASSERT_NE(options, nullptr);
        auto* content = window.getContentComponent();
        ASSERT_NE(content, nullptr);
        ASSERT_NE(content->getChildComponent(0), nullptr) << "the editor is inside";

        const auto area = options->getBounds();
        EXPECT_GE(area.getHeight(), 10);
        EXPECT_TRUE(options->isShowing());
        EXPECT_TRUE(window.getLocalBounds().contains(area));
        EXPECT_FALSE(area.intersects(content->getBounds())) << "nothing covers the button";

        clickAt(peer, area.getCentre());
        EditorTest::runMessagesUntil(
            [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; });
        EXPECT_GT(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "the menu opened";
        juce::PopupMenu::dismissAllActiveMenus();
        EditorTest::runMessagesFor(100);
    }
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
}
// In the Standalone, with its input muted, a click on the knob and then Return or Space fire none of the
// window's own buttons either: the audio settings stay closed, as does the options menu.
TEST(StandaloneWindow, KeysAfterAClickOnTheKnobOpenNothing)
{
    ASSERT_TRUE(onADisplay()) << "needs a display; ctest runs this binary on a virtual one";
    {
        juce::StandaloneFilterWindow window("Kez Tavix", juce::Colours::black, nullptr, false);
        auto& peer = showFocused(window);
        ASSERT_TRUE(peer.isFocused());
        auto* editor = editorIn(window);
        ASSERT_NE(editor, nullptr);
        auto& knob = editor->centralComponents.mainKnob;

        clickAt(peer, window.getLocalArea(&knob, knob.getLocalBounds()).getCentre());
        EditorTest::runMessagesFor(50);
        for (const auto& key : {juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::spaceKey)})
        {
            peer.handleKeyPress(key);
            EditorTest::runMessagesFor(100);
            EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0)
                << key.getTextDescription() << " opened a window";
        }
    }
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
}

// The Standalone's title bar buttons work from the start, while Return and Space after a click on the knob still
// change nothing; a click on the close button keeps the session in the settings and quits. Last of the binary:
// the quit it asks for stays asked.
TEST(StandaloneWindow, TitleBarButtonsWorkFromTheStart)
{
    ASSERT_TRUE(onADisplay()) << "needs a display; ctest runs this binary on a virtual one";
    {
        juce::PropertySet settings;
        juce::StandaloneFilterWindow window("Kez Tavix", juce::Colours::black, &settings, false);
        auto& peer = showFocused(window);
        EditorTest::runMessagesFor(50);
        auto* close = window.getCloseButton();
        auto* minimise = window.getMinimiseButton();
        ASSERT_NE(close, nullptr);
        ASSERT_NE(minimise, nullptr);
        EXPECT_TRUE(close->isEnabled());
        EXPECT_TRUE(minimise->isEnabled());

        auto* editor = editorIn(window);
        ASSERT_NE(editor, nullptr);
        auto& processor = dynamic_cast<EqAudioProcessor&>(*window.getAudioProcessor());
        auto& knob = editor->centralComponents.mainKnob;
        clickAt(peer, window.getLocalArea(&knob, knob.getLocalBounds()).getCentre());
        EditorTest::runMessagesFor(50);
        const auto before = Setting::of(processor, *editor);
        for (const auto& key : {juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::spaceKey)})
        {
            EXPECT_FALSE(peer.handleKeyPress(key)) << key.getTextDescription() << " was used";
            EditorTest::runMessagesFor(50);
            EXPECT_TRUE(Setting::of(processor, *editor) == before) << key.getTextDescription();
            EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0)
                << key.getTextDescription() << " opened a window";
        }

        ASSERT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
        clickAt(peer, close->getBounds().getCentre());
        EditorTest::runMessagesFor(50);
        EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent()) << "the click quits";
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        EXPECT_TRUE(settings.getValue("filterState") == state.toBase64Encoding()) << "the session is kept";
    }
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
}
} // namespace
