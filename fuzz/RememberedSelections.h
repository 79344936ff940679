/*
 * Snapshots, from the processor's atomics and fields, the selections that a restore hands the
 * editor, so that one taken before a restore can be compared with one taken after it. The
 * comparison ties all seven fields, the five slot names included, into one tuple, so a difference
 * in any one of them makes two snapshots unequal.
 */
#pragma once

#include <array>
#include <tuple>

#include "plugin/PluginProcessor.h"

// What a restore copies from the state into the processor for the editor, taken at one moment.
struct RememberedSelections
{
    explicit RememberedSelections(const EqAudioProcessor& processor)
        : fxMode(processor.fxMode.load()), presetSlot(processor.activePresetSlot.load()),
          section(processor.activeSectionButton.load()), presetVisible(processor.presetVisible.load()),
          scale(processor.uiScale.load()), lastTouchedIRBox(processor.lastTouchedIRBox)
    {
        for (size_t slot = 0; slot < slotNames.size(); ++slot)
            slotNames[slot] = processor.presetSlotNames[slot].get();
    }

    bool operator!=(const RememberedSelections& other) const
    {
        const auto tied = [](const RememberedSelections& s) {
            return std::tie(s.fxMode, s.presetSlot, s.section, s.presetVisible, s.scale, s.lastTouchedIRBox,
                            s.slotNames);
        };
        return tied(*this) != tied(other);
    }

    int fxMode;
    int presetSlot;
    int section;
    bool presetVisible;
    double scale;
    // Only the address is kept and compared; the box itself is never read here.
    const juce::ComboBox* lastTouchedIRBox;
    std::array<juce::String, 5> slotNames;
};
