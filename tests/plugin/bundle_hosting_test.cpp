/*
 * Loads each built bundle through JUCE's hosting formats, VST3 and then LV2, the way a host would,
 * and checks what a client sees: one plug-in found in the bundle's folder, its description, its
 * parameter count without bypass, and finite output that is not all silence from a sine input.
 * loadAndPlay covers the whole path from scan to release; the test only passes the format and a
 * bundle path given as a macro.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Loads the built bundles as a real client would, through JUCE's own hosting classes: nothing of the
// processor's code is called directly here.
void loadAndPlay(juce::AudioPluginFormat& format, const juce::String& bundlePath)
{
    SCOPED_TRACE(format.getName().toStdString());
    const juce::File bundle(bundlePath);
    ASSERT_TRUE(bundle.exists()) << bundlePath;
    // Discovered the way a host scans its folders: each format names its plug-ins in its own way.
    const auto identifiers =
        format.searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false);
    ASSERT_EQ(identifiers.size(), 1) << identifiers.joinIntoString(", ");
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, identifiers[0]);
    ASSERT_EQ(types.size(), 1);
    EXPECT_EQ(types[0]->name, "Kez Tavix");
    EXPECT_EQ(types[0]->manufacturerName, "Brennik DSP");

    juce::String error;
    // Created synchronously at 48 kHz with 512-sample blocks; on failure the pointer is null and
    // error holds the reason.
    const auto instance = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;

    // A bypass parameter added by the wrapper is left out, so the count covers only the
    // processor's own parameters.
    int ownParameters = 0;
    for (auto* parameter : instance->getParameters())
        if (parameter != instance->getBypassParameter())
            ++ownParameters;
    EXPECT_EQ(ownParameters, 34);

    // Two inputs and two outputs are set before preparing, to match the two-channel buffer below.
    instance->setPlayConfigDetails(2, 2, 48000.0, 512);
    instance->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    double energy = 0.0;
    for (int block = 0; block < 20; ++block)
    {
        // The phase runs on across blocks (block * 512 + i), so the input is one continuous sine
        // and processBlock overwrites it in place.
        for (int i = 0; i < 512; ++i)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample(channel, i, 0.2f * static_cast<float>(std::sin(0.03 * (block * 512 + i))));
        instance->processBlock(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
            {
                const float y = buffer.getSample(channel, i);
                ASSERT_TRUE(std::isfinite(y));
                energy += static_cast<double>(y) * y;
            }
    }
    // A positive sum shows that the output is not silence.
    EXPECT_GT(energy, 0.0);
    instance->releaseResources();
}

TEST(BuiltBundles, LoadThroughJuceHostingExposeTheParametersAndProcessAudio)
{
    juce::VST3PluginFormat vst3;
    loadAndPlay(vst3, KEZ_VST3_BUNDLE);
    juce::LV2PluginFormat lv2;
    loadAndPlay(lv2, KEZ_LV2_BUNDLE);
}
} // namespace
