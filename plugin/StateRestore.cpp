/*
 * Saves the parameter tree as a host state block and restores one. restore() refuses a block that
 * fails to read or to convert to a tree, and then changes nothing. Otherwise it replaces the
 * parameter state and copies the interface properties into processor fields, writing any corrected
 * value back into the tree. Outside the message-thread scope it rebuilds the amp and impulse
 * response. Last it asks EditorHandOff to update an open editor on the message thread.
 */
#include "plugin/StateRestore.h"

#include <array>

#include "plugin/Constants.h"
#include "plugin/MessageThreadAccess.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetManager.h"
#include "plugin/StateBlock.h"

namespace StateRestore
{
namespace
{
// Slot and section counts bound the stored indices in restoreIndex and the loops over slot names.
constexpr int numSlots = 5;
constexpr int numSections = 5;
const std::array<const char*, numSlots> oldSlotDefaults{"The Rocker", "Capt. Crunch", "Eh-I-See!", "Soaring Lead",
                                                        "Cleaning Up"};

// Slot 0 gives "p1n" and slot 4 gives "p5n".
juce::Identifier slotProperty(int slot) { return "p" + juce::String(slot + 1) + "n"; }

// Reads an index property and writes it back; a value outside [0, count) would make the editor
// index past its buttons, so it falls back to 0.
int restoreIndex(juce::ValueTree& state, const juce::Identifier& property, int count)
{
    // A missing property reads as 0. A stored 7 with a count of 5 is reset to 0, and that 0 is
    // written back.
    int index = state.hasProperty(property) ? static_cast<int>(state.getProperty(property)) : 0;
    if (index < 0 || index >= count)
        index = 0;
    state.setProperty(property, index, nullptr);
    return index;
}

void restoreSlotNames(EqAudioProcessor& processor, juce::ValueTree& state)
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto property = slotProperty(slot);
        // A stored name equal to its slot's entry in oldSlotDefaults takes the processor's current
        // name for that slot instead.
        if (state.getProperty(property, juce::String()).toString() == oldSlotDefaults[static_cast<size_t>(slot)])
            state.setProperty(property, processor.presetSlotNames[static_cast<size_t>(slot)].get(), nullptr);
    }

    // Without a preset manager, only the factory presets count as known names.
    const auto allPresets =
        processor.presetManager != nullptr ? processor.presetManager->getAllPresets() : Constants::factoryPresets;
    bool activeSlotRenamed = false;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto property = slotProperty(slot);
        // An unknown name becomes the factory preset at the same index. The flag notes whether
        // that slot is the active one.
        if (state.hasProperty(property) && !allPresets.contains(state.getProperty(property).toString()))
        {
            state.setProperty(property, Constants::factoryPresets[slot], nullptr);
            activeSlotRenamed = activeSlotRenamed || slot == processor.activePresetSlot.load();
        }
    }

    // Slots whose property is missing keep the processor's current name.
    for (int slot = 0; slot < numSlots; ++slot)
        if (const auto property = slotProperty(slot); state.hasProperty(property))
            processor.presetSlotNames[static_cast<size_t>(slot)].set(state.getProperty(property).toString());

    // The state names the preset that plays. A slot renamed above, or one whose name is not that preset (as
    // a session saved while no slot was lit stores it), does not hold it, however often the state is saved.
    const auto& presetName = Service::PresetManager::presetNameProperty;
    const int active = processor.activePresetSlot.load();
    // A state without a preset name counts as holding what plays.
    const bool holdsWhatPlays =
        !state.hasProperty(presetName) ||
        processor.presetSlotNames[static_cast<size_t>(active)].get() == state.getProperty(presetName).toString();
    processor.activeSlotNotPlaying = activeSlotRenamed || !holdsWhatPlays;
}
} // namespace

// The cut points lie midway between the scales: 0.9 gives 1.0, 0.8 gives 0.75, and 0.6, 0 or a
// negative size give 0.5.
double snappedScale(double size)
{
    if (size > 0.875)
        return 1.0;
    if (size > 0.625)
        return 0.75;
    return 0.5;
}

void EditorHandOff::request()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    // On the message thread the update runs at once. From any other thread, or before a
    // MessageManager exists, it is queued.
    if (manager != nullptr && manager->isThisTheMessageThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void EditorHandOff::handleAsyncUpdate()
{
    juce::AudioProcessorEditor* editor = nullptr;
    {
        // The callback lock is held only while fetching the editor pointer. The editor's own calls
        // run outside it.
        const juce::ScopedLock lock(processor.getCallbackLock());
        editor = processor.getActiveEditor();
    }
    // An editor that does not implement EditorRestoreTarget is left alone.
    if (auto* target = dynamic_cast<EditorRestoreTarget*>(editor))
    {
        target->showState();
        target->applyWindowScale(processor.uiScale.load());
    }
}

void save(EqAudioProcessor& processor, juce::MemoryBlock& destination)
{
    const MessageThreadAccess access;
    StateBlock::write(processor.apvts.copyState(), destination);
}

bool restore(EqAudioProcessor& processor, const void* data, int sizeInBytes)
{
    // Both refusals return before anything is touched.
    const auto xml = StateBlock::read(data, sizeInBytes);
    if (xml == nullptr)
        return false;
    auto& apvts = processor.apvts;
    const auto tree = StateBlock::toStateTree(*xml, apvts.state.getType());
    if (!tree.isValid())
        return false;

    {
        // The parameter replacement and every read and write of the state tree happen inside this
        // scope.
        const MessageThreadAccess access;
        StateBlock::replaceState(apvts, tree, processor.stateReplacements);
        auto state = apvts.state;

        // A missing property means the factory list was last touched.
        const bool factoryListLast = static_cast<bool>(state.getProperty("lastTouchedDropdown", true));
        processor.lastTouchedIRBox = factoryListLast ? &processor.factoryIRBox : &processor.customIRBox;

        if (state.hasProperty("currentFxMode"))
        {
            // A stored mode of 3 becomes chorusMode, and the tree is corrected so that a later
            // save stores chorusMode. A missing mode also gives chorusMode.
            const int mode = state.getProperty("currentFxMode");
            processor.fxMode = mode == 3 ? static_cast<int>(EqAudioProcessor::chorusMode) : mode;
            if (mode == 3)
                state.setProperty("currentFxMode", static_cast<int>(EqAudioProcessor::chorusMode), nullptr);
        }
        else
        {
            processor.fxMode = static_cast<int>(EqAudioProcessor::chorusMode);
        }

        // activePresetSlot must be set before restoreSlotNames, which reads it.
        processor.activePresetSlot = restoreIndex(state, "lastPresetButton", numSlots);
        processor.activeSectionButton = restoreIndex(state, "lastBottomButton", numSections);
        processor.presetVisible = static_cast<bool>(state.getProperty("presetVisibility", false));

        restoreSlotNames(processor, state);

        // A stored size that is not a number parses as 0 and snaps to 0.5. A missing size writes
        // 0.75 into the tree but leaves uiScale as it was.
        if (state.hasProperty("size"))
            processor.uiScale = snappedScale(state.getProperty("size").toString().getDoubleValue());
        else
            state.setProperty("size", 0.75, nullptr);
    }

    processor.setAmp();
    // The host rate is 0 before playback is prepared, so resampling is skipped then.
    if (processor.getHostSampleRate() > 0.0)
        processor.resampleFactoryIRs(processor.getHostSampleRate());
    processor.restoreIRFromState();
    // Last, so that an open window shows the whole restored state, the cabinet included.
    processor.editorHandOff.request();
    return true;
}
} // namespace StateRestore
