#include <cmath>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// The plug-in's display names in host order.
const juce::StringArray expectedParameterNames{"Input Gain",   "Output Gain",   "eq2",
                                               "eq1",          "Reverb",        "Chorus Mix",
                                               "Compressor",   "Delay Mix",     "Delay Feedback",
                                               "Delay Timing", "Amp Gain",      "Boost Amp Gain",
                                               "is amp 1",     "is eq 1",       "is fx 1",
                                               "Amp Smooth",   "IR Selection",  "Custom IR Selection",
                                               "Model Index",  "Noise Gate",    "P1 State",
                                               "P2 State",     "P3 State",      "P4 State",
                                               "P5 State",     "Gain State",    "Gate State",
                                               "EQ State",     "IR Visibility", "Reverb State",
                                               "Delay State",  "FX State",      "Back State",
                                               "is pre gate"};
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 16;

struct BundleCase
{
    const char* formatName;
    const char* bundlePath;
    bool keepsParameterOrder; // JUCE's LV2 hosting lists ports in its own order
};

void PrintTo(const BundleCase& bundleCase, std::ostream* out)
{
    *out << bundleCase.formatName << " " << bundleCase.bundlePath;
}

class BundleClientTest : public ::testing::TestWithParam<BundleCase>
{
protected:
    static void SetUpTestSuite()
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        formats = std::make_unique<juce::AudioPluginFormatManager>();
        formats->addDefaultFormats();
    }
    static void TearDownTestSuite()
    {
        formats.reset();
        initialiser.reset();
    }

    static juce::AudioPluginFormat* findFormat(const juce::String& name)
    {
        for (auto* format : formats->getFormats())
            if (format->getName() == name)
                return format;
        return nullptr;
    }

    // A VST3 bundle is identified by its path; an LV2 plug-in by the URI its bundle's manifest declares.
    static juce::OwnedArray<juce::PluginDescription> describe(juce::AudioPluginFormat& format, const juce::File& bundle)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        juce::StringArray identifiers{bundle.getFullPathName()};
        if (format.getName() == "LV2")
            identifiers = format.searchPathsForPlugins(
                juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false);
        for (const auto& identifier : identifiers)
            format.findAllTypesForFile(types, identifier);
        return types;
    }

    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    static std::unique_ptr<juce::AudioPluginFormatManager> formats;
};
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> BundleClientTest::initialiser;
std::unique_ptr<juce::AudioPluginFormatManager> BundleClientTest::formats;

TEST_P(BundleClientTest, LoadsListsItsParametersAndProcessesAudio)
{
    const auto& param = GetParam();
    const juce::File bundle(juce::String::fromUTF8(param.bundlePath));
    ASSERT_TRUE(bundle.exists()) << bundle.getFullPathName();
    auto* format = findFormat(param.formatName);
    ASSERT_NE(format, nullptr) << param.formatName << " hosting is not compiled in";

    const auto types = describe(*format, bundle);
    ASSERT_EQ(types.size(), 1) << "the bundle must declare exactly our plug-in";
    const auto& description = *types.getFirst();
    EXPECT_EQ(description.name, "Kez Tavix");
    EXPECT_EQ(description.manufacturerName, "Brennik DSP");
    EXPECT_FALSE(description.isInstrument);

    juce::String error;
    const auto instance = formats->createPluginInstance(description, sampleRate, blockSize, error);
    ASSERT_NE(instance, nullptr) << error;

    // A wrapper may add its own bypass parameter; the plug-in's own ones are the rest, in host order.
    juce::StringArray ownParameterNames;
    for (auto* parameter : instance->getParameters())
        if (parameter != instance->getBypassParameter())
            ownParameterNames.add(parameter->getName(64));
    auto expectedNames = expectedParameterNames;
    if (!param.keepsParameterOrder)
    {
        ownParameterNames.sort(false);
        expectedNames.sort(false);
    }
    ASSERT_EQ(expectedNames.size(), 34);
    EXPECT_EQ(ownParameterNames, expectedNames) << ownParameterNames.joinIntoString(", ");

    const juce::AudioChannelSet stereo = juce::AudioChannelSet::stereo();
    EXPECT_TRUE(instance->setChannelLayoutOfBus(true, 0, stereo));
    EXPECT_TRUE(instance->setChannelLayoutOfBus(false, 0, stereo));
    instance->setRateAndBufferSizeDetails(sampleRate, blockSize);
    instance->prepareToPlay(sampleRate, blockSize);
    ASSERT_EQ(instance->getTotalNumInputChannels(), 2);
    ASSERT_EQ(instance->getTotalNumOutputChannels(), 2);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int block = 0; block < numBlocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const double t = static_cast<double>(block * blockSize + i) / sampleRate;
            const auto sample = static_cast<float>(0.25 * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * t));
            buffer.setSample(0, i, sample);
            buffer.setSample(1, i, sample);
        }
        instance->processBlock(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                const float out = buffer.getSample(channel, i);
                ASSERT_TRUE(std::isfinite(out)) << "block " << block << " channel " << channel << " frame " << i;
                peak = std::max(peak, std::abs(out));
            }
    }
    EXPECT_GT(peak, 1.0e-3f) << "a played note must come out of the amplifier";
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, BundleClientTest,
                         ::testing::Values(BundleCase{"VST3", KEZ_VST3_BUNDLE, true},
                                           BundleCase{"LV2", KEZ_LV2_BUNDLE, false}),
                         [](const auto& test) { return std::string(test.param.formatName); });
} // namespace
