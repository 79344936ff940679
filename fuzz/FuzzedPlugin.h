#pragma once

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "plugin/PluginProcessor.h"
#include "plugin/PresetManager.h"

// One processor for a whole fuzzing run, as a host holds it: JUCE set up with this thread as the message
// thread, presets kept in a scratch folder instead of the user's, prepared for blocks of 16 frames.
class FuzzedPlugin
{
public:
    static constexpr int blockSize = 16;

    static FuzzedPlugin& instance()
    {
        static FuzzedPlugin plugin;
        return plugin;
    }

    EqAudioProcessor& processor() { return *owned; }
    const juce::File& presetFolder() const { return folder; }

    // Plays one block of a steady tone through the whole chain; a non-finite sample is a fault the
    // fuzzer must report, so it stops the run there.
    void playOneBlockExpectingFiniteOutput()
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(channel, i, 0.25f * std::sin(0.1f * static_cast<float>(i)));
        owned->processBlock(buffer, midi);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (!std::isfinite(buffer.getSample(channel, i)))
                    std::abort();
    }

    // For LLVMFuzzerInitialize. The processor carries memory from one input to the next (a cabinet it
    // replaced is let go a run later), so libFuzzer's leak check after each input would scan on nearly
    // every run and halve the pace; leaks are still reported when the run ends. A flag given on the
    // command line still wins.
    static void turnOffLeakCheckAfterEachInput(int* argc, char*** argv)
    {
        static std::vector<char*> arguments;
        static char flag[] = "-detect_leaks=0";
        arguments.assign(*argv, *argv + *argc);
        arguments.insert(arguments.begin() + 1, flag);
        arguments.push_back(nullptr);
        *argc += 1;
        *argv = arguments.data();
    }

    FuzzedPlugin(const FuzzedPlugin&) = delete;
    FuzzedPlugin& operator=(const FuzzedPlugin&) = delete;

private:
    FuzzedPlugin()
    {
        Service::PresetManager::setDefaultDirectory(folder);
        owned = std::make_unique<EqAudioProcessor>();
        owned->prepareToPlay(48000.0, blockSize);
    }

    ~FuzzedPlugin()
    {
        owned.reset();
        folder.deleteRecursively();
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder{
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("kez-fuzz-presets-", "")};
    std::unique_ptr<EqAudioProcessor> owned;
    juce::AudioBuffer<float> buffer{2, blockSize};
    juce::MidiBuffer midi;
};
