#pragma once

#include "gui/panels/TunerButton.h"
#include "gui/panels/TunerPanel.h"
#include "plugin/PluginProcessor.h"

namespace Gui
{
// The tuner button and panel of the editor window. Opening the panel starts the analysis and mutes the
// output; closing it by either way, or destroying the window, undoes both. The editor adds both
// components as children and places them.
class TunerControls
{
public:
    explicit TunerControls(EqAudioProcessor& processor);
    ~TunerControls();

    // The tuner button's click.
    void toggle();
    void close();
    // The editor's timer: copies the processor's reading into the panel while it is open.
    void copyReading();
    bool isOpen() const { return open; }

    TunerButton button;
    TunerPanel panel;

private:
    void setOpen(bool shouldBeOpen);

    EqAudioProcessor& audioProcessor;
    bool open = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TunerControls)
};
} // namespace Gui
