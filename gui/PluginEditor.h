#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/CentralComponents.h"
#include "gui/ResizeButton.h"
#include "gui/panels/TunerControls.h"
#include "gui/widgets/ClipIndicator.h"
#include "gui/widgets/HorizontalMeter.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateRestore.h"

// The plug-in's window, designed at 980 x 980 and shown square at scale 1.0, 0.75 or 0.5. It paints the
// background art behind the main panel, feeds the meters every 10 ms, cycles the scale and opens the tuner.
// A host that grants a size of another shape gets the design drawn at one scale in the largest square at the
// top left; the rest of the window is plain background.
class EqAudioProcessorEditor : public juce::AudioProcessorEditor,
                               public juce::Timer,
                               public juce::Button::Listener,
                               public juce::ValueTree::Listener,
                               public StateRestore::EditorRestoreTarget
{
public:
    using ResizeButton = Gui::ResizeButton;

    static constexpr int designWidth = 980;
    static constexpr int designHeight = 980;
    static constexpr int timerPeriodMilliseconds = 10;

    EqAudioProcessorEditor(EqAudioProcessor& owner, juce::AudioProcessorValueTreeState& tree);
    ~EqAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void buttonClicked(juce::Button* button) override;
    void timerCallback() override;

    // Re-selects the section button and the active preset slot from the processor.
    void refreshFromState();
    // A restored scale, delivered on the message thread: everything but writing the state property.
    void applyWindowScale(double scale) override;
    // What the state holds: the section, the lit slot, the slot and name of the preset bar, the knob's lines and
    // the cabinet row. The one path for a window that opens and for a restore that reaches an open window.
    void showState() override;
    // The next scale of the cycle 1.0 -> 0.75 -> 0.5 -> 1.0; any other value snaps into it.
    static double nextScale(double scale);

    CentralComponents centralComponents;
    Gui::HorizontalMeter inputMeter, outputMeter;
    Gui::clipIndicator inputClip, outputClip;
    ResizeButton resizeButton;
    Gui::TunerControls tuner;

private:
    void showSlotSelection();
    void applyScaleToWindow();
    // The square at the top left that the design is drawn in, as wide as the window's shorter side.
    juce::Rectangle<int> drawnArea() const;
    // Where the host did not grant the asked size, every scale holder takes the scale of the size it did grant.
    void followGrantedSize();
    static void showLevel(Gui::HorizontalMeter& meter, Gui::clipIndicator& light, float level);

    double windowScale = 1.0;
    // The scale last asked of the host; the resize button's cycle goes on from it even where the host kept
    // the window at another size.
    double askedScale = 1.0;
    juce::AudioProcessorValueTreeState& valueTreeState;
    EqAudioProcessor& audioProcessor;
    juce::Image background, mainKnobRing, inputKnobRing, outputKnobRing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqAudioProcessorEditor)
};
