#include <iostream>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "host/HostOptions.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetManager.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
int fail(const juce::String& message)
{
    std::cerr << "kez_host: " << message << "\n";
    return 1;
}

std::optional<juce::String> applyParameters(EqAudioProcessor& processor, const HostOptions& options)
{
    bool ampChanged = false;
    for (const auto& [id, value] : options.parameters)
    {
        auto* parameter = processor.apvts.getParameter(id);
        if (parameter == nullptr)
            return "no parameter with the id \"" + id + "\"";
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        ampChanged = ampChanged || id == "amp gain";
    }
    if (ampChanged)
        processor.setAmp();
    return std::nullopt;
}

std::optional<juce::String> applyPreset(EqAudioProcessor& processor, const juce::String& name)
{
    if (!processor.presetManager->getAllPresets().contains(name))
        return "no preset named \"" + name + "\"";
    processor.presetManager->loadPreset(name);
    processor.restoreIRFromState();
    processor.setAmp();
    return std::nullopt;
}

void showProgress(juce::int64 done, juce::int64 total, int& lastTenth)
{
    const auto tenth = static_cast<int>(done * 10 / std::max<juce::int64>(total, 1));
    if (tenth > lastTenth)
    {
        lastTenth = tenth;
        std::cerr << "\r" << tenth * 10 << "% " << std::flush;
    }
}
} // namespace

int main(int argc, char* argv[])
{
    HostOptions options;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));
    if (arguments.contains("--help") || arguments.contains("-h"))
    {
        std::cout << HostOptions::usage;
        return 0;
    }
    if (const auto error = options.parse(arguments))
    {
        std::cerr << "kez_host: " << *error << "\n" << HostOptions::usage;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader{formats.createReaderFor(options.input)};
    if (reader == nullptr)
        return fail("cannot read " + options.input.getFullPathName());
    const auto numInputs = static_cast<int>(reader->numChannels);
    if (numInputs < 1 || numInputs > 2)
        return fail("the input must be mono or stereo");
    const double rate = reader->sampleRate;
    const auto totalFrames = reader->lengthInSamples;

    const std::unique_ptr<juce::AudioProcessor> plugin{createPluginFilter()};
    auto& processor = dynamic_cast<EqAudioProcessor&>(*plugin);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(numInputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!processor.setBusesLayout(layout))
        return fail("the plug-in refused the channel layout");
    processor.setRateAndBufferSizeDetails(rate, options.blockSize);
    processor.prepareToPlay(rate, options.blockSize);

    if (options.state)
    {
        juce::MemoryBlock block;
        if (!options.state->loadFileAsData(block))
            return fail("cannot read the state file " + options.state->getFullPathName());
        processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    }
    if (options.preset)
        if (const auto error = applyPreset(processor, *options.preset))
            return fail(*error);
    if (const auto error = applyParameters(processor, options))
        return fail(*error);

    juce::AudioBuffer<float> result(2, static_cast<int>(totalFrames));
    juce::AudioBuffer<float> block(2, options.blockSize);
    juce::MidiBuffer midi;
    int lastTenth = 0;
    const bool longFile = totalFrames > static_cast<juce::int64>(10.0 * rate);
    for (juce::int64 start = 0; start < totalFrames; start += options.blockSize)
    {
        const auto count = static_cast<int>(std::min<juce::int64>(options.blockSize, totalFrames - start));
        block.setSize(2, count, false, false, true);
        block.clear();
        reader->read(&block, 0, count, start, true, numInputs == 2);
        processor.processBlock(block, midi);
        for (int channel = 0; channel < 2; ++channel)
            result.copyFrom(channel, static_cast<int>(start), block, channel, 0, count);
        if (longFile)
            showProgress(start + count, totalFrames, lastTenth);
    }
    if (longFile)
        std::cerr << "\n";

    options.output.getParentDirectory().createDirectory();
    options.output.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(options.output);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stream->openedOk())
        writer.reset(wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    if (writer == nullptr || !writer->writeFromAudioSampleBuffer(result, 0, result.getNumSamples()))
        return fail("cannot write " + options.output.getFullPathName());
    std::cerr << "wrote " << options.output.getFullPathName() << "\n";
    return 0;
}
