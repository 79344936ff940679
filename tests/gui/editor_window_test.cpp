#include <atomic>
#include <thread>

#include "tests/gui/GuiTestSupport.h"

#include "BinaryData.h"
#include "gui/EditorKeys.h"
#include "gui/look/Fonts.h"
#include "gui/panels/Dialogs.h"
#include "plugin/StateBlock.h"

namespace
{
using kez::test::EditorTest;
using Box = juce::Rectangle<int>;

TEST_F(EditorTest, OpensAtTheProcessorsScale)
{
    auto& window = openEditor();
    EXPECT_EQ(window.getWidth(), 735);
    EXPECT_EQ(window.getHeight(), 735);
    EXPECT_DOUBLE_EQ(window.centralComponents.scale, 0.75);
}

TEST_F(EditorTest, OpeningTheWindowTellsTheHostOfNoParameterChange)
{
    kez::test::HostCounter host(*processor);
    openEditor();
    runMessagesFor(50);
    EXPECT_EQ(host.changes, 0);
    closeEditor();
    openEditor();
    runMessagesFor(50);
    EXPECT_EQ(host.changes, 0) << "a reopened window replays its section without a change";
}

TEST(EditorScale, NextScaleCyclesAndSnaps)
{
    const struct
    {
        double from, to;
    } cases[] = {{1.0, 0.75}, {0.75, 0.5}, {0.5, 1.0}, {0.9, 0.75}, {0.875, 0.5}, {0.7, 0.5}, {0.625, 1.0}, {0.1, 1.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(EqAudioProcessorEditor::nextScale(c.from), c.to) << c.from;
}

// Each press of the resize button: the stored scale everywhere first, then the window and its children.
// Expected boxes are the design positions times the scale, rounded as JUCE rounds (halves to even for
// fractions of the window, halves up for the panel's design positions).
TEST_F(EditorTest, ResizeButtonCyclesTheScaleAndLaysOutEveryChild)
{
    const struct
    {
        double scale;
        int size;
        Box inputMeter, inputClip, outputClip, resize, tunerButton, tunerPanel, title, mainKnob, amp, p3, inputKnob,
            outputLabel, presetBar;
    } steps[] = {
        {0.5,
         490,
         {58, 58, 2, 19},
         {58, 55, 2, 2},
         {434, 55, 2, 2},
         {457, 461, 28, 28},
         {425, 465, 24, 21},
         {39, 135, 412, 220},
         {196, 220, 98, 29},
         {121, 127, 248, 250},
         {163, 374, 52, 32},
         {219, 92, 53, 33},
         {66, 52, 28, 28},
         {402, 63, 29, 49},
         {0, 0, 490, 38}},
        {1.0,
         980,
         {116, 115, 5, 38},
         {116, 110, 5, 3},
         {868, 110, 5, 3},
         {914, 922, 56, 55},
         {850, 930, 49, 42},
         {78, 270, 823, 441},
         {392, 441, 196, 59},
         {242, 254, 496, 500},
         {327, 748, 104, 63},
         {438, 183, 105, 66},
         {132, 104, 55, 55},
         {803, 125, 57, 98},
         {0, 0, 980, 75}},
        {0.75,
         735,
         {87, 86, 4, 29},
         {87, 82, 4, 2},
         {651, 82, 4, 2},
         {686, 691, 42, 41},
         {638, 697, 37, 32},
         {59, 202, 617, 331},
         {294, 331, 147, 44},
         {182, 191, 372, 375},
         {245, 561, 78, 47},
         {328, 137, 79, 50},
         {99, 78, 41, 41},
         {602, 94, 43, 74},
         {0, 0, 735, 56}},
    };

    auto& window = openEditor();
    auto& panel = window.centralComponents;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.scale);
        window.buttonClicked(&window.resizeButton);
        EXPECT_DOUBLE_EQ(static_cast<double>(tree().state.getProperty(StateProperties::size)), step.scale);
        EXPECT_DOUBLE_EQ(processor->uiScale.load(), step.scale);
        EXPECT_DOUBLE_EQ(panel.scale, step.scale);
        EXPECT_EQ(window.getBounds().getWidth(), step.size);
        EXPECT_EQ(window.getBounds().getHeight(), step.size);

        EXPECT_EQ(panel.getBounds(), Box(0, 0, step.size, step.size));
        EXPECT_EQ(window.inputMeter.getBounds(), step.inputMeter);
        EXPECT_EQ(window.inputClip.getBounds(), step.inputClip);
        EXPECT_EQ(window.outputClip.getBounds(), step.outputClip);
        EXPECT_EQ(window.resizeButton.getBounds(), step.resize);
        EXPECT_EQ(window.tuner.button.getBounds(), step.tunerButton);
        EXPECT_EQ(window.tuner.panel.getBounds(), step.tunerPanel);
        EXPECT_EQ(panel.titleLabel.getBounds(), step.title);
        EXPECT_EQ(panel.mainKnob.getBounds(), step.mainKnob);
        EXPECT_EQ(panel.ampButton.getBounds(), step.amp);
        EXPECT_EQ(panel.p3Button.getBounds(), step.p3);
        EXPECT_EQ(panel.inputKnob.getBounds(), step.inputKnob);
        EXPECT_EQ(panel.outputLabel.getBounds(), step.outputLabel);
        EXPECT_EQ(panel.presetPanel.getBounds(), step.presetBar);
        EXPECT_EQ(panel.cabinetPicker.getBounds(), step.presetBar);
        EXPECT_FLOAT_EQ(panel.titleLabel.getFont().getHeight(), static_cast<float>(40.0 * step.scale));
        EXPECT_FLOAT_EQ(panel.valueLabel.getFont().getHeight(), static_cast<float>(28.0 * step.scale));
        EXPECT_FLOAT_EQ(panel.inputLabel.getFont().getHeight(), static_cast<float>(15.0 * step.scale));
        // The main panel is never drawn over the meters, the lights or the buttons.
        EXPECT_EQ(window.getIndexOfChildComponent(&panel), 0);
    }

    closeEditor();
    EXPECT_EQ(openEditor().getWidth(), 735) << "a reopened window comes back at the last scale";
}

// How many pixels of the window's own painting differ from the background over the whole window with the
// three knob rings stretched into the given boxes.
int artPixelsDifferingFrom(EqAudioProcessorEditor& window, Box mainRingBox, Box inputRingBox, Box outputRingBox)
{
    const auto background = juce::ImageCache::getFromMemory(BinaryData::background_png, BinaryData::background_pngSize);
    const auto mainRing = juce::ImageCache::getFromMemory(BinaryData::buttonbigv3_png, BinaryData::buttonbigv3_pngSize);
    const auto smallRing = juce::ImageCache::getFromMemory(BinaryData::rotaryv2_png, BinaryData::rotaryv2_pngSize);
    const int width = window.getWidth();
    const int height = window.getHeight();
    juce::Image drawn(juce::Image::ARGB, width, height, true), expected(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(drawn);
        window.paint(g);
    }
    {
        juce::Graphics g(expected);
        g.fillAll(window.getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
        g.setColour(juce::Colours::white);
        const auto put = [&g](const juce::Image& image, Box target)
        {
            g.drawImage(image, target.getX(), target.getY(), target.getWidth(), target.getHeight(), 0, 0,
                        image.getWidth(), image.getHeight());
        };
        put(background, {0, 0, width, height});
        put(mainRing, mainRingBox);
        put(smallRing, inputRingBox);
        put(smallRing, outputRingBox);
    }
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            differing += drawn.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
    return differing;
}

// The art behind the panel: the background over the whole window and the three knob rings at their
// design positions, each as large as its pixels times the scale, truncated.
TEST_F(EditorTest, BackgroundArtSitsAtItsDesignPlaces)
{
    const struct
    {
        double scale;
        Box mainRing, inputRing, outputRing;
    } cases[] = {
        {0.75, {215, 232, 304, 306}, {98, 78, 42, 43}, {602, 78, 42, 43}},
        {0.5, {143, 154, 203, 204}, {65, 52, 28, 29}, {401, 52, 28, 29}},
        {1.0, {287, 309, 406, 409}, {131, 104, 57, 58}, {803, 104, 57, 58}},
    };
    auto& window = openEditor();
    for (const auto& c : cases)
    {
        window.applyWindowScale(c.scale);
        EXPECT_EQ(artPixelsDifferingFrom(window, c.mainRing, c.inputRing, c.outputRing), 0) << c.scale;
    }
}

// A host that does not honour the editor's size: whenever the editor takes another size, the host's window
// gives it the host's own size a moment later, as the window system answers.
class HostAnsweringWithItsOwnSize : public juce::ComponentListener, private juce::AsyncUpdater
{
public:
    HostAnsweringWithItsOwnSize(juce::Component& held, int size) : editor(held), answer(size)
    {
        editor.addComponentListener(this);
    }
    ~HostAnsweringWithItsOwnSize() override
    {
        cancelPendingUpdate();
        editor.removeComponentListener(this);
    }
    HostAnsweringWithItsOwnSize(const HostAnsweringWithItsOwnSize&) = delete;
    HostAnsweringWithItsOwnSize& operator=(const HostAnsweringWithItsOwnSize&) = delete;

    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && editor.getWidth() != answer)
            triggerAsyncUpdate();
    }

    void waitForTheAnswer()
    {
        EditorTest::runMessagesUntil([this] { return !isUpdatePending(); });
    }

private:
    void handleAsyncUpdate() override { editor.setSize(answer, answer); }

    juce::Component& editor;
    const int answer;
};

// Where the host keeps its window at a size or answers with another, the scale the window shows is the one
// of its size: every holder of the scale, the stored "size" and the knob rings agree with it, the fonts take
// the size itself (side / 980), and a reopened window comes back at it.
TEST_F(EditorTest, AWindowTheHostKeepsAtItsSizeDrawsAtTheScaleOfThatSize)
{
    const struct
    {
        const char* what;
        double openedAt;
        // The scale that the resize button (0) or a restored state asks for.
        double restored;
        int hostSize;
        double shown;
        Box mainRing, inputRing, outputRing;
    } cases[] = {
        {"the button asks for 0.5", 0.75, 0, 735, 0.75, {215, 232, 304, 306}, {98, 78, 42, 43}, {602, 78, 42, 43}},
        {"the button asks for 1.0", 0.5, 0, 490, 0.5, {143, 154, 203, 204}, {65, 52, 28, 29}, {401, 52, 28, 29}},
        {"a restore asks for 0.5", 0.75, 0.5, 735, 0.75, {215, 232, 304, 306}, {98, 78, 42, 43}, {602, 78, 42, 43}},
        {"a restore asks for 1.0", 0.5, 1.0, 490, 0.5, {143, 154, 203, 204}, {65, 52, 28, 29}, {401, 52, 28, 29}},
        {"the host answers 600", 0.75, 0, 600, 0.5, {175, 189, 248, 250}, {80, 63, 34, 35}, {491, 63, 34, 35}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        processor->uiScale = c.openedAt;
        tree().state.setProperty(StateProperties::size, c.openedAt, nullptr);
        auto& window = openEditor();
        auto& panel = window.centralComponents;
        panel.eqButton.onClick();
        {
            HostAnsweringWithItsOwnSize host(window, c.hostSize);
            if (c.restored > 0)
            {
                auto state = tree().copyState();
                state.setProperty(StateProperties::size, c.restored, nullptr);
                juce::MemoryBlock block;
                StateBlock::write(state, block);
                processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
            }
            else
                window.buttonClicked(&window.resizeButton);
            host.waitForTheAnswer();
        }

        ASSERT_EQ(window.getWidth(), c.hostSize);
        EXPECT_DOUBLE_EQ(processor->uiScale.load(), c.shown);
        EXPECT_DOUBLE_EQ(panel.scale, c.shown);
        EXPECT_DOUBLE_EQ(static_cast<double>(tree().state.getProperty(StateProperties::size)), c.shown);
        EXPECT_FLOAT_EQ(panel.titleLabel.getFont().getHeight(), static_cast<float>(40.0 * c.hostSize / 980.0));
        EXPECT_FLOAT_EQ(panel.valueLabel.getFont().getHeight(), static_cast<float>(28.0 * c.hostSize / 980.0));
        EXPECT_FLOAT_EQ(panel.inputLabel.getFont().getHeight(), static_cast<float>(15.0 * c.hostSize / 980.0));
        EXPECT_EQ(artPixelsDifferingFrom(window, c.mainRing, c.inputRing, c.outputRing), 0);

        closeEditor();
        EXPECT_EQ(openEditor().getWidth(), static_cast<int>(980 * c.shown)) << "a reopened window";
    }
}

// The button's cycle goes on from the scale it asked for, so a host that only refuses to shrink its window
// still lets the next press make it larger.
TEST_F(EditorTest, TheResizeButtonGoesOnFromTheScaleItAskedFor)
{
    auto& window = openEditor();
    {
        HostAnsweringWithItsOwnSize host(window, 735);
        window.buttonClicked(&window.resizeButton);
        host.waitForTheAnswer();
    }
    ASSERT_DOUBLE_EQ(window.centralComponents.scale, 0.75);
    window.buttonClicked(&window.resizeButton);
    EXPECT_EQ(window.getWidth(), 980);
    EXPECT_DOUBLE_EQ(window.centralComponents.scale, 1.0);
    EXPECT_DOUBLE_EQ(processor->uiScale.load(), 1.0);
}

TEST_F(EditorTest, ClosingTheWindowWithTheTunerOpenUnmutesTheOutput)
{
    for (int opening = 0; opening < 12; ++opening)
    {
        auto& window = openEditor();
        window.tuner.toggle();
        ASSERT_TRUE(processor->tunerShown.load());
        ASSERT_TRUE(processor->tunerEnabled.load());
        ASSERT_TRUE(window.tuner.panel.isVisible());
        closeEditor();
        EXPECT_FALSE(processor->tunerShown.load());
        EXPECT_FALSE(processor->tunerEnabled.load());
    }
}

// The cabinet lists belong to the processor and outlive every window: a closed window's handlers must go.
TEST_F(EditorTest, ClosingTheWindowRemovesItsCabinetListHandlers)
{
    for (int opening = 0; opening < 3; ++opening)
    {
        openEditor();
        EXPECT_TRUE(processor->factoryIRBox.onChange != nullptr);
        EXPECT_TRUE(processor->customIRBox.onChange != nullptr);
        closeEditor();
        EXPECT_TRUE(processor->factoryIRBox.onChange == nullptr);
        EXPECT_TRUE(processor->customIRBox.onChange == nullptr);
        EXPECT_EQ(processor->factoryIRBox.getParentComponent(), nullptr);
        processor->factoryIRBox.setSelectedItemIndex(2, juce::sendNotificationSync);
        runMessagesFor(20);
    }
}

// Records any change of a component that happens off the message thread.
class OffThreadProbe : public juce::ComponentListener, public juce::Slider::Listener
{
public:
    explicit OffThreadProbe(juce::Component& root) { watch(root); }
    ~OffThreadProbe() override
    {
        for (auto& component : watched)
            if (component != nullptr)
                component->removeComponentListener(this);
    }

    void componentMovedOrResized(juce::Component&, bool, bool) override { check(); }
    void componentVisibilityChanged(juce::Component&) override { check(); }
    void componentChildrenChanged(juce::Component&) override { check(); }
    void componentBroughtToFront(juce::Component&) override { check(); }
    void sliderValueChanged(juce::Slider*) override { check(); }

    std::atomic<int> offThreadChanges{0};

private:
    void watch(juce::Component& component)
    {
        component.addComponentListener(this);
        watched.add(&component);
        if (auto* slider = dynamic_cast<juce::Slider*>(&component))
            slider->addListener(this);
        for (auto* child : component.getChildren())
            watch(*child);
    }

    void check()
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offThreadChanges;
    }

    juce::Array<juce::Component::SafePointer<juce::Component>> watched;
};

// A host restores a state on its own thread while the window shows the cab section. The restored
// section and slot indices are out of range, so the restore rewrites both properties on the host
// thread; the window must follow only on the message thread.
TEST_F(EditorTest, HostThreadRestoreTouchesTheWindowOnlyOnTheMessageThread)
{
    auto& window = openEditor();
    auto& panel = window.centralComponents;
    panel.cabButton.onClick();
    ASSERT_FALSE(panel.mainKnob.isVisible());

    auto state = tree().copyState();
    state.setProperty(StateProperties::size, 0.5, nullptr);
    state.setProperty(StateProperties::lastBottomButton, 7, nullptr);
    state.setProperty(StateProperties::lastPresetButton, -3, nullptr);
    juce::MemoryBlock block;
    StateBlock::write(state, block);

    const OffThreadProbe probe(window);
    std::atomic<bool> restored{false};
    std::thread host(
        [&]
        {
            processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
            restored = true;
        });
    runMessagesUntil([&] { return restored.load(); });
    host.join();
    runMessagesUntil([&] { return window.getWidth() == 490 && panel.mainKnob.isVisible(); });

    EXPECT_EQ(probe.offThreadChanges.load(), 0);
    EXPECT_EQ(window.getWidth(), 490);
    EXPECT_DOUBLE_EQ(panel.scale, 0.5);
    EXPECT_EQ(processor->activeSectionButton.load(), 0);
    EXPECT_EQ(panel.ampButton.on, 1);
    EXPECT_EQ(panel.cabButton.on, 0);
    EXPECT_TRUE(panel.mainKnob.isVisible());
    EXPECT_EQ(panel.mainKnob.parameterID, ParameterIds::ampGain);
}

// On the message thread the restore writes the fallen-back index before the processor takes it; the
// window still ends on the amp section.
TEST_F(EditorTest, MessageThreadRestoreOfABadSectionEndsOnTheAmp)
{
    auto& window = openEditor();
    auto& panel = window.centralComponents;
    panel.cabButton.onClick();
    auto state = tree().copyState();
    state.setProperty(StateProperties::lastBottomButton, 12, nullptr);
    juce::MemoryBlock block;
    StateBlock::write(state, block);

    processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    runMessagesUntil([&] { return panel.ampButton.on == 1; });
    EXPECT_EQ(processor->activeSectionButton.load(), 0);
    EXPECT_EQ(panel.ampButton.on, 1);
    EXPECT_EQ(panel.cabButton.on, 0);
    EXPECT_TRUE(panel.mainKnob.isVisible());
}

TEST_F(EditorTest, ARestoreAfterTheWindowClosedTouchesNothing)
{
    openEditor();
    auto state = tree().copyState();
    state.setProperty(StateProperties::size, 1.0, nullptr);
    state.setProperty(StateProperties::lastBottomButton, 9, nullptr);
    juce::MemoryBlock block;
    StateBlock::write(state, block);

    std::atomic<bool> restored{false};
    std::thread host(
        [&]
        {
            processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
            restored = true;
        });
    // The window closes while the restore's hand-offs are still queued.
    runMessagesUntil([&] { return restored.load(); });
    host.join();
    closeEditor();
    runMessagesFor(100);
    EXPECT_DOUBLE_EQ(processor->uiScale.load(), 1.0);
}

// A change of "lastPresetButton" re-selects the processor's slot and only shows it; an index outside the
// slots leaves them. The user's own click on a slot writes the slots' states.
TEST_F(EditorTest, SlotReselectionFollowsTheProcessor)
{
    auto& window = openEditor();
    auto& slots = window.centralComponents.presetButtons;
    const char* states[] = {"p1 state", "p2 state", "p3 state", "p4 state", "p5 state"};
    float statesBefore[5] = {};
    for (int slot = 0; slot < 5; ++slot)
        statesBefore[slot] = parameter(states[slot]);

    processor->activePresetSlot = 2;
    tree().state.setProperty(StateProperties::lastPresetButton, 2, nullptr);
    for (int slot = 0; slot < 5; ++slot)
    {
        EXPECT_EQ(slots.getUnchecked(slot)->on, slot == 2 ? 1 : 0) << slot;
        EXPECT_EQ(parameter(states[slot]), statesBefore[slot]) << slot << " is shown, not written";
    }

    processor->activePresetSlot = 5;
    tree().state.setProperty(StateProperties::lastPresetButton, 5, nullptr);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(slots.getUnchecked(slot)->on, slot == 2 ? 1 : 0) << slot;

    // Any other property leaves the slots alone.
    processor->activePresetSlot = 0;
    tree().state.setProperty("presetName", "Anything", nullptr);
    EXPECT_EQ(slots.getUnchecked(2)->on, 1);

    slots.getUnchecked(3)->onClick();
    for (int slot = 0; slot < 5; ++slot)
    {
        EXPECT_EQ(slots.getUnchecked(slot)->on, slot == 3 ? 1 : 0) << slot;
        EXPECT_EQ(parameter(states[slot]) > 0.5f, slot == 3) << slot;
    }
}

// An alert box of the preset bar is centred on the plug-in window, so the whole box lies over it at every
// scale rather than standing out above the bar along the window's top edge.
TEST_F(EditorTest, PresetBarAlertsLieOverTheWindow)
{
    auto& window = openEditor();
    auto& bar = window.centralComponents.presetPanel;
    for (const double scale : {1.0, 0.75, 0.5})
    {
        window.applyWindowScale(scale);
        const auto centre = Gui::Dialogs::centreFor(bar).getScreenBounds().getCentre();
        const auto box = juce::Rectangle<int>(300, 150).withCentre(centre);
        EXPECT_TRUE(window.getScreenBounds().contains(box)) << scale;
    }
}

// The designed families may be missing; every text of the window must still take room when drawn.
TEST_F(EditorTest, EveryTextOfTheWindowMeasuresAWidth)
{
    auto& window = openEditor();
    auto& panel = window.centralComponents;
    panel.inputLabel.setText("0.0 dB", juce::dontSendNotification);
    panel.valueLabel.setText("58%", juce::dontSendNotification);
    for (const double scale : {0.5, 1.0, 0.75})
    {
        window.buttonClicked(&window.resizeButton);
        ASSERT_DOUBLE_EQ(panel.scale, scale);
        for (auto* label : {&panel.titleLabel, &panel.valueLabel, &panel.inputLabel, &panel.outputLabel})
        {
            const auto font = label->getLookAndFeel().getLabelFont(*label);
            const auto text = label->getText().isEmpty() ? juce::String("COMPRESSOR") : label->getText();
            EXPECT_GT(font.getStringWidthFloat(text), 0.0f) << text << " at " << scale;
        }
        // The longest title stays on one line of its label.
        panel.titleLabel.setText("COMPRESSOR\n", juce::dontSendNotification);
        const auto titleArea = panel.titleLabel.getBorderSize().subtractedFrom(panel.titleLabel.getLocalBounds());
        EXPECT_LE(panel.titleLabel.getLookAndFeel().getLabelFont(panel.titleLabel).getStringWidthFloat("COMPRESSOR"),
                  static_cast<float>(titleArea.getWidth()))
            << scale;
        for (auto* link : {&panel.presetPanel.saveLink, &panel.presetPanel.deleteLink, &panel.presetPanel.nextLink,
                           &panel.cabinetPicker.loadLink, &panel.cabinetPicker.previousLink})
            EXPECT_GT(Gui::Fonts::arial(link->fontHeight).getStringWidthFloat(link->text), 0.0f) << link->text;
    }
}
} // namespace
