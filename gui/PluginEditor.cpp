#include "gui/PluginEditor.h"

#include "BinaryData.h"
#include "gui/EditorKeys.h"
#include "gui/MouseOnlyControls.h"
#include "plugin/Constants.h"

namespace
{
int scaled(double designValue, double scale) { return static_cast<int>(designValue * scale); }

juce::Image resourceImage(const void* data, int size) { return juce::ImageCache::getFromMemory(data, size); }

// Draws an image at a design position, as large as its own pixels, both times the one scale the design is
// drawn at, as the panel places the knobs under it.
void drawAtDesign(juce::Graphics& g, const juce::Image& image, double x, double y, double scale)
{
    g.drawImage(image, scaled(x, scale), scaled(y, scale), scaled(image.getWidth(), scale),
                scaled(image.getHeight(), scale), 0, 0, image.getWidth(), image.getHeight());
}

// A child placed by fractions of the drawn square, rounded as JUCE rounds fractions of a parent.
void placeRelative(juce::Component& child, juce::Rectangle<int> area, float x, float y, float width, float height)
{
    const auto size = juce::Point<float>(static_cast<float>(area.getWidth()), static_cast<float>(area.getHeight()));
    child.setBounds((juce::Rectangle<float>(x, y, width, height) * size).toNearestInt() + area.getPosition());
}

} // namespace

EqAudioProcessorEditor::EqAudioProcessorEditor(EqAudioProcessor& owner, juce::AudioProcessorValueTreeState& tree)
    : juce::AudioProcessorEditor(owner),
      centralComponents(BinaryData::buttonbigdial_png, BinaryData::buttonbigdial_pngSize, owner, tree,
                        BinaryData::rotarydial_png, BinaryData::rotarydial_pngSize),
      tuner(owner), valueTreeState(tree), audioProcessor(owner)
{
    windowScale = audioProcessor.uiScale.load();
    askedScale = windowScale;

    addAndMakeVisible(tuner.button);
    addChildComponent(tuner.panel);

    startTimer(timerPeriodMilliseconds);

    for (auto* child : std::initializer_list<juce::Component*>{&inputMeter, &outputMeter, &inputClip, &outputClip,
                                                               &centralComponents})
        addAndMakeVisible(child);
    resizeButton.addListener(this);
    addAndMakeVisible(resizeButton);

    valueTreeState.state.addListener(this);

    showState();

    Gui::makeMouseOnly(*this);
    setSize(scaled(designWidth, windowScale), scaled(designHeight, windowScale));
}

EqAudioProcessorEditor::~EqAudioProcessorEditor()
{
    valueTreeState.state.removeListener(this);
    stopTimer();
    resizeButton.removeListener(this);
}

void EqAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(juce::Colours::white);
    background = resourceImage(BinaryData::background_png, BinaryData::background_pngSize);
    mainKnobRing = resourceImage(BinaryData::buttonbigv3_png, BinaryData::buttonbigv3_pngSize);
    inputKnobRing = resourceImage(BinaryData::rotaryv2_png, BinaryData::rotaryv2_pngSize);
    outputKnobRing = inputKnobRing;

    // The art stays inside the square it is drawn in, resampled as a window of just that square resamples it;
    // what a host grants beyond the square takes the art's own dark.
    const auto area = drawnArea();
    juce::RectangleList<int> spare(getLocalBounds());
    spare.subtract(area);
    g.setColour(Constants::darkBackgroundColour);
    g.fillRectList(spare);
    g.reduceClipRegion(area);
    if (background.isValid())
        g.drawImage(background, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0,
                    background.getWidth(), background.getHeight());
    const double scale = area.getWidth() / static_cast<double>(designWidth);
    drawAtDesign(g, mainKnobRing, 287, 309.5, scale);
    drawAtDesign(g, inputKnobRing, 131, 104, scale);
    drawAtDesign(g, outputKnobRing, 803, 104, scale);
}

juce::Rectangle<int> EqAudioProcessorEditor::drawnArea() const
{
    const int side = juce::jmin(getWidth(), getHeight());
    return {side, side};
}

void EqAudioProcessorEditor::resized()
{
    followGrantedSize();
    const auto area = drawnArea();
    centralComponents.setBounds(area);
    placeRelative(inputMeter, area, 0.11846939f, 0.11734694f, 0.0051020407f, 0.039285716f);
    placeRelative(inputClip, area, 0.11846939f, 0.1122449f, 0.0051020407f, 0.0030612245f);
    placeRelative(outputMeter, area, 0.88561225f, 0.11734694f, 0.0051020407f, 0.039285716f);
    placeRelative(outputClip, area, 0.88561225f, 0.1122449f, 0.0051020407f, 0.0030612245f);
    placeRelative(resizeButton, area, 0.93265307f, 0.9403061f, 0.057142857f, 0.05612245f);
    placeRelative(tuner.button, area, 0.86734694f, 0.9484694f, 0.05f, 0.042857144f);
    placeRelative(tuner.panel, area, 0.08f, 0.275f, 0.84f, 0.45f);
    centralComponents.toBack();
}

void EqAudioProcessorEditor::valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& property)
{
    if (property != StateProperties::lastBottomButton && property != StateProperties::lastPresetButton)
        return;
    // A restore, on whatever thread the host restores on, writes the property before the processor's copy of
    // it, and shows its whole state once it is done; only the window's own writes are followed here.
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
        return;
    const auto& remembered = property == StateProperties::lastBottomButton ? audioProcessor.activeSectionButton
                                                                           : audioProcessor.activePresetSlot;
    if (static_cast<int>(changed.getProperty(property)) == remembered.load())
        refreshFromState();
}

void EqAudioProcessorEditor::refreshFromState()
{
    centralComponents.restoreButtonState();
    showSlotSelection();
}

void EqAudioProcessorEditor::showState()
{
    // The knob's own value handling leaves the lines to the active slot's preset.
    audioProcessor.editorRestoring = true;
    // A window opens with the preset bar put away.
    centralComponents.presetPanel.setVisible(false);
    refreshFromState();
    centralComponents.showActiveSlot();
    audioProcessor.editorRestoring = false;
}

void EqAudioProcessorEditor::showSlotSelection()
{
    const int slot = audioProcessor.activePresetSlot.load();
    auto& slots = centralComponents.presetButtons;
    if (slot < 0 || slot >= slots.size())
        return;
    // Shown only; the user's own slot click writes the slots' states. A slot that a restore found not holding
    // the preset that plays is not lit.
    const bool lit = !audioProcessor.activeSlotNotPlaying.load();
    auto* active = slots.getUnchecked(slot);
    for (auto* button : slots)
        button->showOn(lit && button == active);
}

double EqAudioProcessorEditor::nextScale(double scale)
{
    if (scale > 0.875)
        return 0.75;
    if (scale > 0.625)
        return 0.5;
    return 1.0;
}

// In the Standalone the window around the editor has buttons of its own (options, audio settings) that a
// click on a knob would otherwise hand the keyboard focus to; they answer the mouse only as well. The window
// itself keeps the focus, so that it is active and its close and minimise buttons work.
void EqAudioProcessorEditor::parentHierarchyChanged()
{
    if (audioProcessor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        Gui::makeMouseOnlyInside(*getTopLevelComponent());
}

void EqAudioProcessorEditor::buttonClicked(juce::Button* button)
{
    if (button == &resizeButton)
    {
        askedScale = nextScale(askedScale);
        windowScale = askedScale;
        valueTreeState.state.setProperty(StateProperties::size, windowScale, nullptr);
        applyScaleToWindow();
    }
}

void EqAudioProcessorEditor::applyWindowScale(double scale)
{
    windowScale = scale;
    askedScale = scale;
    applyScaleToWindow();
}

// A host that keeps its window, or answers with a size of its own, would otherwise leave the fonts and the
// stored scale at the asked scale while the window shows another; a saved state and a reopen then agree
// with what is shown too.
void EqAudioProcessorEditor::followGrantedSize()
{
    if (getLocalBounds().isEmpty())
        return;
    const double granted = StateRestore::snappedScale(drawnArea().getWidth() / static_cast<double>(designWidth));
    if (granted == windowScale)
        return;
    windowScale = granted;
    audioProcessor.uiScale = granted;
    centralComponents.scale = granted;
    valueTreeState.state.setProperty(StateProperties::size, granted, nullptr);
}

void EqAudioProcessorEditor::applyScaleToWindow()
{
    audioProcessor.uiScale = windowScale;
    centralComponents.scale = windowScale;
    setSize(scaled(designWidth, windowScale), scaled(designHeight, windowScale));
    resized();
    repaint();
}

// An idle window costs little: a meter or light is repainted only when what it shows has changed.
void EqAudioProcessorEditor::showLevel(Gui::HorizontalMeter& meter, Gui::clipIndicator& light, float level)
{
    const bool levelChanged = meter.level != level;
    const bool wasLit = light.isLit();
    meter.level = level;
    light.setClip(level);
    if (levelChanged)
        meter.repaint();
    if (light.isLit() != wasLit)
        light.repaint();
}

void EqAudioProcessorEditor::timerCallback()
{
    showLevel(inputMeter, inputClip, audioProcessor.getInputLevel());
    showLevel(outputMeter, outputClip, audioProcessor.getOutputLevel());
    tuner.copyReading();
    centralComponents.cabinetPicker.followHostSelection();
    centralComponents.followHostAmpChoice();
}
