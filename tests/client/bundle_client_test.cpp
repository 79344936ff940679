#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
// The plug-in interface headers are not written for our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#pragma GCC diagnostic pop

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

    // A VST3 bundle is identified by its path and declares our plug-in alone. JUCE's LV2 hosting lists
    // every LV2 plug-in installed on the machine besides the bundle's, so ours is picked by its URI.
    static juce::OwnedArray<juce::PluginDescription> describe(juce::AudioPluginFormat& format, const juce::File& bundle)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        if (format.getName() != "LV2")
        {
            format.findAllTypesForFile(types, bundle.getFullPathName());
            return types;
        }
        const auto identifiers = format.searchPathsForPlugins(
            juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false);
        for (const auto& identifier : identifiers)
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile(found, identifier);
            for (int i = found.size(); --i >= 0;)
                if (found[i]->fileOrIdentifier == KEZ_LV2_URI)
                    types.add(found.removeAndReturn(i));
        }
        return types;
    }

    // Our plug-in, loaded from the bundle of this case, with stereo buses, prepared at the rate given.
    static std::unique_ptr<juce::AudioPluginInstance> loadPrepared(const BundleCase& bundleCase, double rate)
    {
        auto* format = findFormat(bundleCase.formatName);
        if (format == nullptr)
            return nullptr;
        const auto types = describe(*format, juce::File(juce::String::fromUTF8(bundleCase.bundlePath)));
        if (types.size() != 1)
            return nullptr;
        juce::String error;
        auto instance = formats->createPluginInstance(*types.getFirst(), rate, blockSize, error);
        if (instance == nullptr)
            return nullptr;
        instance->setChannelLayoutOfBus(true, 0, juce::AudioChannelSet::stereo());
        instance->setChannelLayoutOfBus(false, 0, juce::AudioChannelSet::stereo());
        instance->setRateAndBufferSizeDetails(rate, blockSize);
        instance->prepareToPlay(rate, blockSize);
        return instance;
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
    ASSERT_EQ(types.size(), 1) << "our plug-in must be found exactly once";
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

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(64) == name)
            return parameter;
    return nullptr;
}

// Plays a tone of 128-frame periods, so that every block of a settled chain without time effects is the same.
juce::AudioBuffer<float> playTone(juce::AudioPluginInstance& instance, int count)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < count; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto sample = static_cast<float>(0.25 * std::sin(juce::MathConstants<double>::twoPi * i / 128.0));
            buffer.setSample(0, i, sample);
            buffer.setSample(1, i, sample);
        }
        instance.processBlock(buffer, midi);
    }
    return buffer;
}

// Plays one block, then lets the host's message thread (this one) and the plug-in's run for a while.
void playAndWait(juce::AudioPluginInstance& instance)
{
    playTone(instance, 1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// The latency the host sees once the plug-in's report has reached it: LV2 reports it through an output
// port that every block fills, VST3 by asking the host, through its message thread, to restart.
int settledLatency(juce::AudioPluginInstance& instance, int expected)
{
    for (int attempt = 0; attempt < 100 && instance.getLatencySamples() != expected; ++attempt)
        playAndWait(instance);
    return instance.getLatencySamples();
}

// The name of the first program as a host reads it. JUCE's VST3 hosting lists program names only for
// plug-ins with more than one program, so for VST3 it is read from the plug-in's program list directly.
juce::String programName(juce::AudioPluginInstance& instance)
{
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } finder;
    instance.getExtensions(finder);
    if (finder.component == nullptr)
        return instance.getProgramName(0);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    if (finder.component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)) !=
            Steinberg::kResultOk ||
        units == nullptr)
        return {};
    juce::String name;
    Steinberg::Vst::ProgramListInfo list{};
    Steinberg::Vst::String128 text{};
    if (units->getProgramListCount() > 0 && units->getProgramListInfo(0, list) == Steinberg::kResultOk &&
        list.programCount > 0 && units->getProgramName(list.id, 0, text) == Steinberg::kResultOk)
        name = juce::String(juce::CharPointer_UTF16(reinterpret_cast<juce::CharPointer_UTF16::CharType*>(text)));
    units->release();
    return name;
}

float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            largest = std::max(largest, std::abs(a.getSample(channel, i) - b.getSample(channel, i)));
    return largest;
}

TEST_P(BundleClientTest, ReportsLatencyTailAndProgramName)
{
    struct Case
    {
        double rate;
        int latency;
    };
    for (const Case c : {Case{44100.0, 29}, Case{48000.0, 0}, Case{96000.0, 45}})
    {
        const auto instance = loadPrepared(GetParam(), c.rate);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(settledLatency(*instance, c.latency), c.latency) << c.rate;
        EXPECT_EQ(programName(*instance), "Default");
        // JUCE's LV2 hosting does not read a plug-in's tail.
        if (juce::String(GetParam().formatName) == "VST3")
        {
            EXPECT_GT(instance->getTailLengthSeconds(), 1.0) << "the first preset's reverb rings for seconds";
        }
        instance->releaseResources();
    }
}

// Noise is played, then bypassed: the bypassed output is the input, delayed by exactly the reported latency.
TEST_P(BundleClientTest, BypassIsAlignedWithTheReportedLatency)
{
    constexpr double rate = 44100.0;
    const auto instance = loadPrepared(GetParam(), rate);
    ASSERT_NE(instance, nullptr);
    constexpr int numProcessed = 4;
    constexpr int numBypassed = 4;
    juce::Random random(7);
    std::vector<float> input(static_cast<size_t>((numProcessed + numBypassed) * blockSize));
    for (auto& x : input)
        x = random.nextFloat() - 0.5f;

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int latency = 0;
    for (int block = 0; block < numProcessed + numBypassed; ++block)
    {
        const auto offset = static_cast<size_t>(block * blockSize);
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom(channel, 0, input.data() + offset, blockSize);
        if (block < numProcessed)
        {
            instance->processBlock(buffer, midi);
            latency = settledLatency(*instance, 29);
            continue;
        }
        ASSERT_EQ(latency, 29);
        // A host bypasses through the wrapper's bypass parameter and processes bypassed blocks.
        auto* bypass = instance->getBypassParameter();
        ASSERT_NE(bypass, nullptr);
        bypass->setValueNotifyingHost(1.0f);
        instance->processBlockBypassed(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ(buffer.getSample(channel, i), input[offset + static_cast<size_t>(i - latency)])
                    << "block " << block << " channel " << channel << " frame " << i;
    }
    // Processing resumes after the bypass.
    instance->getBypassParameter()->setValueNotifyingHost(0.0f);
    const auto resumed = playTone(*instance, 4);
    EXPECT_GT(resumed.getMagnitude(0, blockSize), 1.0e-3f);
    instance->releaseResources();
}

// Sets a parameter to a value of its range through the host's normalised setter.
void setRealValue(juce::AudioPluginInstance& instance, const juce::String& name, float value, float minimum,
                  float maximum)
{
    auto* parameter = findParameter(instance, name);
    ASSERT_NE(parameter, nullptr) << name;
    parameter->setValueNotifyingHost((value - minimum) / (maximum - minimum));
}

// Turns off the effects whose output depends on more than the last fraction of a second.
void turnOffTimeEffects(juce::AudioPluginInstance& instance)
{
    for (const char* name : {"Reverb", "Chorus Mix", "Delay Mix"})
        setRealValue(instance, name, 0.0f, 0.0f, 1.0f);
}

// Plays a 110 Hz tone at 0.25 (or silence) through an instance block by block, with its phase running on
// from block to block, and keeps the left output. With the message loop on, the host's message thread (this
// one) runs between blocks too, as in a live session.
struct TonePlayer
{
    explicit TonePlayer(juce::AudioPluginInstance& pluginInstance, bool withMessageLoop = false)
        : instance(pluginInstance), messageLoop(withMessageLoop)
    {
    }

    std::vector<float> play(int count, bool silent = false)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int block = 0; block < count; ++block)
        {
            for (int i = 0; i < blockSize; ++i, ++position)
            {
                const auto t = static_cast<double>(position) / sampleRate;
                const auto x =
                    silent ? 0.0f : static_cast<float>(0.25 * std::sin(juce::MathConstants<double>::twoPi * 110.0 * t));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            instance.processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
            if (messageLoop)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
        return out;
    }

    juce::AudioPluginInstance& instance;
    const bool messageLoop;
    long position = 0;
};

// The largest step between neighbouring samples, counting the step into the first from the sample before.
float largestStep(const std::vector<float>& signal, float before)
{
    float largest = signal.empty() ? 0.0f : std::abs(signal.front() - before);
    for (size_t i = 1; i < signal.size(); ++i)
        largest = std::max(largest, std::abs(signal[i] - signal[i - 1]));
    return largest;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = from; i < to && i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

struct AmpSetting
{
    bool amp1;
    float gain;
};

void setAmp(juce::AudioPluginInstance& instance, AmpSetting setting)
{
    setRealValue(instance, "is amp 1", setting.amp1 ? 1.0f : 0.0f, 0.0f, 1.0f);
    setRealValue(instance, "Amp Gain", setting.gain, 1.0f, 10.0f);
}

// Amp switches while a tone plays, alone and in quick succession: the cross-fades that hide them must not
// make a step of their own, beyond what any of the models involved makes in steady playing.
TEST_P(BundleClientTest, AmpSwitchesMakeNoClick)
{
    struct Switch
    {
        int block;
        AmpSetting setting;
    };
    struct Case
    {
        const char* what;
        AmpSetting start;
        std::vector<Switch> switches;
    };
    constexpr int tenthOfASecond = static_cast<int>(0.1 * sampleRate) / blockSize;
    std::vector<Switch> knobTurn;
    for (int step = 1; step <= 10; ++step)
        knobTurn.push_back({2 * step, {true, 3.0f + 0.5f * static_cast<float>(step)}});
    const Case cases[] = {
        {"amp gain 7.0 to 7.5", {true, 7.0f}, {{0, {true, 7.5f}}}},
        {"amp 1 to 2 and back within 0.1 s", {true, 7.0f}, {{0, {false, 7.0f}}, {tenthOfASecond, {true, 7.0f}}}},
        {"amp 1 to 2, then the knob to 7.5 0.1 s later",
         {true, 7.0f},
         {{0, {false, 7.0f}}, {tenthOfASecond, {false, 7.5f}}}},
        {"a fast knob turn from 3.0 to 8.0 in half steps", {true, 3.0f}, knobTurn},
    };
    constexpr int settleBlocks = 30; // longer than the 0.2 s fade
    for (const Case& c : cases)
    {
        const auto instance = loadPrepared(GetParam(), sampleRate);
        ASSERT_NE(instance, nullptr);
        turnOffTimeEffects(*instance);
        setRealValue(*instance, "Noise Gate", -100.0f, -100.0f, 0.0f);
        TonePlayer player(*instance, true);
        float steadyStep = 0.0f;
        std::vector<AmpSetting> involved{c.start};
        for (const Switch& change : c.switches)
            involved.push_back(change.setting);
        for (const AmpSetting setting : involved)
        {
            setAmp(*instance, setting);
            player.play(settleBlocks);
            const auto steady = player.play(10);
            steadyStep = std::max(steadyStep, largestStep(steady, steady.front()));
        }
        ASSERT_GT(steadyStep, 0.0f);

        setAmp(*instance, c.start);
        auto before = player.play(settleBlocks);
        std::vector<float> switching;
        for (int block = 0; block <= c.switches.back().block + 2 * settleBlocks; ++block)
        {
            for (const Switch& change : c.switches)
                if (change.block == block)
                    setAmp(*instance, change.setting);
            const auto out = player.play(1);
            switching.insert(switching.end(), out.begin(), out.end());
        }
        EXPECT_LE(largestStep(switching, before.back()), 1.5f * steadyStep)
            << c.what << ": steady playing steps by at most " << steadyStep;
        instance->releaseResources();
    }
}

// The relative RMS difference of a to b over [from, to): below 0.01 the two sound the same.
float relativeDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double difference = 0.0, level = 0.0;
    for (size_t i = from; i < to && i < a.size() && i < b.size(); ++i)
    {
        difference += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
        level += static_cast<double>(b[i]) * b[i];
    }
    return level > 0.0 ? static_cast<float>(std::sqrt(difference / level)) : 0.0f;
}

// A state restored while an amp fade sounds (saved states hold "amp smooth" off), or the host clearing "Amp
// Smooth" while a model waits for the fade: a while later the instance must sound like one that had the
// restored state, or the last model, from the start, never like a blend of two models.
TEST_P(BundleClientTest, AnAmpFadeInterruptedByARestoreEndsOnTheNamedModel)
{
    // JUCE's LV2 hosting writes its own port values back over the parameters of a restored state.
    if (juce::String(GetParam().formatName) != "VST3")
        GTEST_SKIP() << "a restored state's parameters do not hold through this format's hosting";
    struct Case
    {
        const char* what;
        AmpSetting start;
        std::vector<AmpSetting> changes; // a block apart
        int blocksBeforeTheEnd;
        std::optional<AmpSetting> restored; // none: the host clears "Amp Smooth" instead
        AmpSetting named;
    };
    const Case cases[] = {
        {"knob 6.0 to 6.5, then amp 1 at 6.6", {true, 6.0f}, {{true, 6.5f}}, 2, AmpSetting{true, 6.6f}, {true, 6.6f}},
        {"knob 6.0 to 6.5, then 6.3", {true, 6.0f}, {{true, 6.5f}}, 4, AmpSetting{true, 6.3f}, {true, 6.3f}},
        {"amp 1 to amp 2 at 7.0, then amp 1 at 7.2",
         {true, 7.0f},
         {{false, 7.0f}},
         6,
         AmpSetting{true, 7.2f},
         {true, 7.2f}},
        {"amp 1 to amp 2 at 7.0, then amp 2 at 7.2",
         {true, 7.0f},
         {{false, 7.0f}},
         2,
         AmpSetting{false, 7.2f},
         {false, 7.2f}},
        {"knob 6.0 to 6.5, then 8.2", {true, 6.0f}, {{true, 6.5f}}, 2, AmpSetting{true, 8.2f}, {true, 8.2f}},
        {"knob 6.0 to 6.5, then 6.5", {true, 6.0f}, {{true, 6.5f}}, 2, AmpSetting{true, 6.5f}, {true, 6.5f}},
        {"knob 6.0 to 6.5 to 8.0, then the host clears Amp Smooth",
         {true, 6.0f},
         {{true, 6.5f}, {true, 8.0f}},
         1,
         std::nullopt,
         {true, 8.0f}},
    };
    constexpr int settleBlocks = 30;                                            // longer than the 0.2 s fade
    constexpr int laterBlocks = static_cast<int>(1.3 * sampleRate) / blockSize; // then compared
    const auto prepareQuiet = [](juce::AudioPluginInstance& instance)
    {
        turnOffTimeEffects(instance);
        setRealValue(instance, "Noise Gate", -100.0f, -100.0f, 0.0f);
    };
    for (const Case& c : cases)
    {
        juce::MemoryBlock namedState;
        {
            const auto source = loadPrepared(GetParam(), sampleRate);
            ASSERT_NE(source, nullptr);
            prepareQuiet(*source);
            setAmp(*source, c.named);
            source->getStateInformation(namedState);
        }
        const auto instance = loadPrepared(GetParam(), sampleRate);
        const auto reference = loadPrepared(GetParam(), sampleRate);
        ASSERT_TRUE(instance != nullptr && reference != nullptr);
        prepareQuiet(*instance);
        reference->setStateInformation(namedState.getData(), static_cast<int>(namedState.getSize()));
        TonePlayer player(*instance, true);
        TonePlayer referencePlayer(*reference, true);

        setAmp(*instance, c.start);
        player.play(settleBlocks);
        for (const AmpSetting change : c.changes)
        {
            setAmp(*instance, change);
            player.play(1);
        }
        player.play(c.blocksBeforeTheEnd);
        if (c.restored.has_value())
            instance->setStateInformation(namedState.getData(), static_cast<int>(namedState.getSize()));
        else
            setRealValue(*instance, "Amp Smooth", 0.0f, 0.0f, 1.0f);
        player.play(laterBlocks);
        const auto out = player.play(8);

        referencePlayer.play(settleBlocks + static_cast<int>(c.changes.size()) + c.blocksBeforeTheEnd + laterBlocks);
        const auto expected = referencePlayer.play(8);
        EXPECT_LT(relativeDifference(out, expected, 0, out.size()), 0.01f) << c.what;
        instance->releaseResources();
        reference->releaseResources();
    }
}

// A cabinet turned off and on again by the host ("ir selection" 10 -> 18 -> 10) must sound like its twin
// that stayed on: it must not replay what it heard before it went off.
TEST_P(BundleClientTest, ACabinetOffAndOnAgainSoundsLikeOneThatStayedOn)
{
    const auto switched = loadPrepared(GetParam(), sampleRate);
    const auto twin = loadPrepared(GetParam(), sampleRate);
    ASSERT_NE(switched, nullptr);
    ASSERT_NE(twin, nullptr);
    TonePlayer switchedPlayer(*switched, true), twinPlayer(*twin, true);
    for (auto* player : {&switchedPlayer, &twinPlayer})
    {
        turnOffTimeEffects(player->instance);
        setRealValue(player->instance, "IR Selection", 10.0f, 0.0f, 18.0f);
        player->play(40);
    }
    // Off while the input falls silent, for longer than any response rings; then on again in the silence.
    setRealValue(*switched, "IR Selection", 18.0f, 0.0f, 18.0f);
    switchedPlayer.play(30, true);
    twinPlayer.play(30, true);
    setRealValue(*switched, "IR Selection", 10.0f, 0.0f, 18.0f);
    auto switchedOut = switchedPlayer.play(20, true);
    auto twinOut = twinPlayer.play(20, true);
    const auto switchedTone = switchedPlayer.play(20);
    const auto twinTone = twinPlayer.play(20);
    switchedOut.insert(switchedOut.end(), switchedTone.begin(), switchedTone.end());
    twinOut.insert(twinOut.end(), twinTone.begin(), twinTone.end());
    EXPECT_LT(largestDifference(switchedOut, twinOut, 0, switchedOut.size()), 1.0e-4f);
    switched->releaseResources();
    twin->releaseResources();
}

// Host automation of the amp gain, with no message loop running: it is heard in the block it arrives in,
// and two renders of the same automation are the same to the bit.
TEST_P(BundleClientTest, AmpGainAutomationIsHeardAtItsBlockAndRendersRepeat)
{
    constexpr int changeBlock = 10;
    const auto render = [](bool automate)
    {
        const auto instance = loadPrepared(GetParam(), sampleRate);
        EXPECT_NE(instance, nullptr);
        if (instance == nullptr)
            return std::vector<float>{};
        TonePlayer player(*instance);
        auto out = player.play(changeBlock);
        if (automate)
            setRealValue(*instance, "Amp Gain", 2.0f, 1.0f, 10.0f);
        const auto rest = player.play(30);
        out.insert(out.end(), rest.begin(), rest.end());
        instance->releaseResources();
        return out;
    };
    const auto first = render(true);
    const auto second = render(true);
    const auto plain = render(false);
    ASSERT_EQ(first.size(), plain.size());
    EXPECT_TRUE(first == second) << "two renders of the same automation differ";
    const auto changeStart = static_cast<size_t>(changeBlock * blockSize);
    EXPECT_EQ(largestDifference(first, plain, 0, changeStart), 0.0f);
    EXPECT_GT(largestDifference(first, plain, changeStart, changeStart + blockSize), 1.0e-4f)
        << "the change must be heard in the block it arrives in";
}

// With the reverb and the delay off the cabinet still rings on after the input ends; the reported tail
// covers it, so that a host that stops a silent plug-in does not cut it.
TEST_P(BundleClientTest, TailCoversTheCabinetWithReverbAndDelayOff)
{
    // JUCE's LV2 hosting does not read a plug-in's tail.
    if (juce::String(GetParam().formatName) != "VST3")
        GTEST_SKIP() << "the tail is not read through this format";
    const auto instance = loadPrepared(GetParam(), sampleRate);
    ASSERT_NE(instance, nullptr);
    turnOffTimeEffects(*instance);
    TonePlayer player(*instance);
    const auto tone = player.play(10);
    const auto silence = player.play(40, true);
    const float peak = std::abs(
        *std::max_element(tone.begin(), tone.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }));
    const auto last =
        std::find_if(silence.rbegin(), silence.rend(), [peak](float y) { return std::abs(y) > 1.0e-3f * peak; });
    const double ringSeconds = static_cast<double>(std::distance(last, silence.rend())) / sampleRate;
    ASSERT_GT(ringSeconds, 0.01);
    EXPECT_GE(instance->getTailLengthSeconds(), ringSeconds);
    instance->releaseResources();
}

// A host change of the amp and cabinet parameters, with no editor open, changes what plays.
TEST_P(BundleClientTest, HostChangesOfAmpAndCabinetChangeTheOutput)
{
    const auto instance = loadPrepared(GetParam(), sampleRate);
    ASSERT_NE(instance, nullptr);
    // Without time-varying effects a settled chain repeats the tone's blocks.
    for (const char* name : {"Reverb", "Chorus Mix", "Delay Mix", "Compressor"})
    {
        auto* parameter = findParameter(*instance, name);
        ASSERT_NE(parameter, nullptr) << name;
        parameter->setValueNotifyingHost(0.0f);
    }
    constexpr int settleBlocks = 60; // longer than the 0.2 s fade between two amp models
    for (const char* name : {"Amp Gain", "is amp 1", "IR Selection"})
    {
        playTone(*instance, settleBlocks);
        const auto before = playTone(*instance, 1);
        const auto again = playTone(*instance, 1);
        ASSERT_LT(largestDifference(before, again), 1.0e-3f) << name << ": the output has not settled";

        auto* parameter = findParameter(*instance, name);
        ASSERT_NE(parameter, nullptr) << name;
        parameter->setValueNotifyingHost(parameter->getValue() < 0.5f ? 1.0f : 0.0f);
        // No message loop runs: the plug-in applies the change on the audio thread.
        const auto after = playTone(*instance, settleBlocks);
        EXPECT_GT(largestDifference(before, after), 0.05f * before.getMagnitude(0, blockSize)) << name;
    }
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, BundleClientTest,
                         ::testing::Values(BundleCase{"VST3", KEZ_VST3_BUNDLE, true},
                                           BundleCase{"LV2", KEZ_LV2_BUNDLE, false}),
                         [](const auto& test) { return std::string(test.param.formatName); });

// Validators and host browsers show the maker's web address and e-mail from the VST3 factory and the LV2
// manifest, and the LV2 preset of the one program by its label: none may be empty.
TEST(BundleMetadata, CarriesTheMakersAddressesAndTheProgramName)
{
    const juce::File vst3Bundle(juce::String::fromUTF8(KEZ_VST3_BUNDLE));
    const auto modules = vst3Bundle.getChildFile("Contents").findChildFiles(juce::File::findFiles, true, "*.so");
    ASSERT_EQ(modules.size(), 1);
    void* const module = dlopen(modules[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using FactoryFunction = Steinberg::IPluginFactory* (*)();
    const auto getFactory = reinterpret_cast<FactoryFunction>(dlsym(module, "GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    Steinberg::PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "Brennik DSP");
    EXPECT_TRUE(juce::String(info.url).startsWith("https://")) << info.url;
    EXPECT_TRUE(juce::String(info.email).startsWith("mailto:")) << info.email;
    factory->release();
    dlclose(module);

    juce::String manifests;
    for (const auto& file :
         juce::File(juce::String::fromUTF8(KEZ_LV2_BUNDLE)).findChildFiles(juce::File::findFiles, false, "*.ttl"))
        manifests << file.loadFileAsString();
    EXPECT_TRUE(manifests.contains("foaf:homepage <https://"));
    EXPECT_TRUE(manifests.contains("foaf:mbox <mailto:"));
    EXPECT_TRUE(manifests.contains("rdfs:label \"Default\""));
}
} // namespace
