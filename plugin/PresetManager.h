#pragma once

#include <optional>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/ReplacementSequence.h"

namespace Service
{
// Lists the factory and user presets in the preset folder and loads one into the parameter tree.
class PresetManager : public juce::ValueTree::Listener
{
public:
    static juce::File defaultDirectory;
    static const juce::String extension;
    static const juce::String presetNameProperty;

    // Points every later preset operation at another folder; tests use it to stay out of the real one.
    static void setDefaultDirectory(const juce::File& folder);

    // The preset file of a name, or none when the name could reach outside the preset folder:
    // empty, ".", "..", a leading "~", a path separator, a control character, or too long for a file name.
    static std::optional<juce::File> presetFile(const juce::String& presetName);

    // The preset name of a file name typed in the save dialog: without an extension typed with it
    // ("Riff.txt", "Riff.preset" and "Riff.PRESET" name "Riff"), and whole where what follows the last dot
    // is plainly no extension ("v1.2 lead", "Lead v2.0", "Bass.").
    static juce::String presetNameOfTypedFileName(const juce::String& typedFileName);

    // A load marks itself in replacements, as a restore does, so the audio thread never takes half of it.
    PresetManager(juce::AudioProcessorValueTreeState& tree, ReplacementSequence& replacements);
    ~PresetManager() override;

    // Loads the preset file of the name; false, with the state unchanged, when it is missing or unreadable.
    bool loadPreset(const juce::String& presetName);
    // Loads a factory preset from the embedded resources, whatever the preset folder holds or allows;
    // false for a name that is no factory preset.
    bool loadFactoryPreset(const juce::String& presetName);

    // A load in two steps, for callers that act between knowing it succeeds and replacing the state.
    // The state tree of the preset file, or an invalid tree when it is missing or unreadable.
    juce::ValueTree readPreset(const juce::String& presetName) const;
    // The state tree of an embedded factory preset, or an invalid tree for a name that is no factory preset.
    juce::ValueTree readFactoryPreset(const juce::String& presetName) const;
    // Makes a valid tree of readPreset or readFactoryPreset the state, named presetName.
    void applyPreset(const juce::String& presetName, const juce::ValueTree& tree);

    juce::StringArray getAllPresets() const;

    // Writes every embedded factory preset into the preset folder, replacing files of the same name.
    void installFactoryPresets();

    // Writes the state, named presetName and with every parameter's newest value, as that preset; the
    // current name follows only when the write succeeded.
    bool savePreset(const juce::String& presetName);
    // Deletes the preset's file; the current name is cleared only when the file went.
    bool deletePreset(const juce::String& presetName);

    juce::Value currentPreset;

private:
    void valueTreeRedirected(juce::ValueTree& tree) override;
    juce::ValueTree toTree(const juce::String& xmlText) const;

    juce::AudioProcessorValueTreeState& valueTreeState;
    ReplacementSequence& stateReplacements;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetManager)
};
} // namespace Service
