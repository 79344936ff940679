/*
 * Connects the tuner button and panel to the processor. The button toggles the panel, and the
 * panel's close button closes it, both through setOpen. setOpen shows or hides the panel and sets
 * the processor's shown and enabled flags together. Reference edits go straight into the
 * processor's pitch, and copyReading passes readings to the panel.
 */
#include "gui/panels/TunerControls.h"

namespace Gui
{
TunerControls::TunerControls(EqAudioProcessor& processor) : audioProcessor(processor)
{
    button.onClick = [this] { toggle(); };
    panel.setVisible(false);
    panel.onClose = [this] { close(); };
    panel.onReferenceChange = [this](float hertz) { audioProcessor.tunerReferencePitch.store(hertz); };
}

TunerControls::~TunerControls()
{
    // Both flags are cleared even when the panel was closed.
    audioProcessor.tunerShown.exchange(false);
    audioProcessor.tunerEnabled.exchange(false);
}

void TunerControls::toggle() { setOpen(!open); }

void TunerControls::close() { setOpen(false); }

void TunerControls::setOpen(bool shouldBeOpen)
{
    open = shouldBeOpen;
    panel.setVisible(open);
    if (open)
        panel.toFront(false);
    audioProcessor.tunerShown.exchange(open);
    audioProcessor.tunerEnabled.exchange(open);
}

void TunerControls::copyReading()
{
    // A closed panel is left alone, so an idle editor timer costs no drawing.
    if (open)
        panel.show(audioProcessor.tuner.reading(), audioProcessor.tunerReferencePitch.load(std::memory_order_relaxed));
}
} // namespace Gui
