#pragma once

#include <memory>

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/Constants.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetManager.h"
#include "plugin/StateBlock.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/plugin/SharedProcessorTest.h"

namespace kez::test
{
// Every processor in the test binary installs its factory presets into this folder, never the user's.
// The name is unique per process: test processes started together must not share, and delete, one folder.
inline const juce::File& testPresetFolder()
{
    static const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                         .getChildFile("kez-presets-" + juce::Uuid().toDashedString());
    return folder;
}

// Removes every file but the factory presets, which each construction writes again anyway.
inline void removeUserPresets()
{
    for (const auto& entry :
         juce::RangedDirectoryIterator(testPresetFolder(), false, "*", juce::File::findFilesAndDirectories))
        if (!Constants::factoryPresets.contains(entry.getFile().getFileNameWithoutExtension()))
            entry.getFile().deleteRecursively();
}

inline juce::MemoryBlock blockOf(const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    StateBlock::write(tree, block);
    return block;
}

inline juce::MemoryBlock stateOf(EqAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

inline void restore(EqAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

inline juce::String embeddedPresetText(int index)
{
    int size = 0;
    const auto name = "_" + juce::String(index + 1) + "_preset";
    const char* data = BinaryData::getNamedResource(name.toRawUTF8(), size);
    return data == nullptr ? juce::String() : juce::String::fromUTF8(data, size);
}
} // namespace kez::test
