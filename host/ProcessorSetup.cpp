/*
 * Prepares the plug-in processor for the offline host. It is created through the plug-in's own
 * factory function and given a mono or stereo input with stereo output. A saved state, a preset
 * and parameter settings are then applied, and each step returns an empty string on success or a
 * message saying why it failed. Parameters are found by id among the processor's ranged
 * parameters, and each value is checked against the parameter's kind and range before it is set.
 */
#include "host/ProcessorSetup.h"

#include <cmath>
#include <limits>

#include "plugin/Constants.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateBlock.h"

// Defined by the plug-in; createProcessor takes ownership of what it returns.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace Host
{
namespace
{
// A linear search, in which the first parameter with the id wins.
juce::RangedAudioParameter* findParameter(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

juce::String knownParameterIds(juce::AudioProcessor& processor)
{
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            ids.add(ranged->getParameterID().quoted());
    // Listed in the error so the user sees which ids exist.
    return ids.joinIntoString(", ");
}

// Trimmed and case-insensitive: "On", " TRUE " and "1" all give 1.
std::optional<double> parseBool(const juce::String& text)
{
    const auto word = text.trim().toLowerCase();
    if (word == "true" || word == "on" || word == "1")
        return 1.0;
    if (word == "false" || word == "off" || word == "0")
        return 0.0;
    return std::nullopt;
}
} // namespace

std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    return std::unique_ptr<juce::AudioProcessor>(createPluginFilter());
}

juce::String applyBusLayout(juce::AudioProcessor& processor, int inputChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    // Any count other than 1 asks for stereo; setBusesLayout decides whether the layout is
    // accepted.
    layout.inputBuses.add(inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!processor.setBusesLayout(layout))
        return "the processor refused " + juce::String(inputChannels) + " input channel(s) with stereo output";
    return {};
}

juce::String restoreState(juce::AudioProcessor& processor, const juce::File& stateFile)
{
    juce::MemoryBlock block;
    if (!stateFile.existsAsFile() || !stateFile.loadFileAsData(block))
        return "cannot read the state file " + stateFile.getFullPathName().quoted();
    // Checked with the processor's own reader, so that a refused file is reported instead of ignored.
    if (block.getSize() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        StateBlock::read(block.getData(), static_cast<int>(block.getSize())) == nullptr)
        return stateFile.getFullPathName().quoted() + " is not a saved state block";
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    return {};
}

juce::String loadPreset(EqAudioProcessor& processor, const juce::String& presetName)
{
    if (processor.presetManager == nullptr)
        return "presets are unavailable in this build";
    auto& presets = *processor.presetManager;
    // Factory presets come from the plug-in itself, so they load whatever the preset folder allows.
    if (Constants::factoryPresets.contains(presetName))
    {
        if (!presets.loadFactoryPreset(presetName))
            return "the factory preset " + presetName.quoted() + " could not be loaded from the plug-in";
    }
    else
    {
        const auto names = presets.getAllPresets();
        if (!names.contains(presetName))
            return "no preset named " + presetName.quoted() + "; presets: " + names.joinIntoString(", ");
        if (!presets.loadPreset(presetName))
        {
            // Names the file that failed when presetFile can resolve one.
            const auto file = Service::PresetManager::presetFile(presetName);
            return "the preset " + presetName.quoted() + " could not be loaded from " +
                   (file ? file->getFullPathName().quoted() : juce::String("the preset folder"));
        }
    }
    // Runs after either kind of load succeeds; a failed load returns before reaching it.
    processor.restoreIRFromState();
    return {};
}

juce::String applySetting(juce::AudioProcessor& processor, const ParameterSetting& setting)
{
    auto* parameter = findParameter(processor, setting.id);
    if (parameter == nullptr)
        return "no parameter with the id " + setting.id.quoted() + "; ids: " + knownParameterIds(processor);

    const auto& range = parameter->getNormalisableRange();
    // Bool parameters take words and all others take numbers; an int parameter also needs a whole
    // number.
    const bool isBool = dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr;
    const bool isInt = dynamic_cast<juce::AudioParameterInt*>(parameter) != nullptr;
    const auto value = isBool ? parseBool(setting.value) : parseNumber(setting.value);
    if (!value)
        return setting.id.quoted() + " takes " + (isBool ? "true or false" : "a number") + ", got " +
               setting.value.quoted();
    if (isInt && *value != std::floor(*value))
        return setting.id.quoted() + " takes a whole number, got " + setting.value.quoted();
    // The range is checked in the parameter's own units, before normalising. For a linear range of
    // -6..6, the value 3 converts to 0.75.
    if (*value < range.start || *value > range.end)
        return juce::String(*value) + " is outside the range of " + setting.id.quoted() + ", " +
               juce::String(range.start) + " to " + juce::String(range.end);

    // The change goes through setValueNotifyingHost, so the parameter's listeners hear of it as
    // they would of an edit.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(*value)));
    return {};
}
} // namespace Host
