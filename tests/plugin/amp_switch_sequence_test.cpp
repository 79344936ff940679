#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/AmpStage.h"
#include "plugin/KezNeuralDsp.h"
#include "plugin/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateBlock.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/plugin/state_presets_support.h"
#include "tests/support/AllocationCounter.h"

// Sequences of amp choices, restores, preset loads, writes of "amp smooth" and preparations, played through the
// processor's own follower of the amp parameters and its amp stage, whose models are replaced by gains that
// tell every model apart and count their runs.
namespace
{
using kez::test::setParameter;

// A model that scales its input and counts the calls that run it.
class CountingGain : public neural::DSP
{
public:
    explicit CountingGain(double scale) : neural::DSP(1, 1, AmpStage::modelSampleRate), gain(scale) {}

    void process(double** input, double** output, int numFrames) override
    {
        ++runs;
        for (int i = 0; i < numFrames; ++i)
            output[0][i] = gain * input[0][i];
    }

    const double gain;
    long runs = 0;
};

constexpr int numModels = 38;
constexpr int modelsPerAmp = numModels / 2;

// Neighbouring gains of one amp, and the two amps at one gain, play with opposite signs, so that any blend of
// two models is far from either of them; magnitudes from 0.5 to 1.
double gainOfModel(int index)
{
    const double magnitude = 0.5 + 0.5 * static_cast<double>((index * 7) % numModels) / (numModels - 1);
    return (index % 2 == 0) == (index < modelsPerAmp) ? magnitude : -magnitude;
}

struct AmpSetting
{
    bool amp1;
    float gain;

    int modelIndex() const { return (amp1 ? 0 : modelsPerAmp) + static_cast<int>((gain - 1.0f) * 2.0f); }
    bool onAStep() const { return std::fmod(gain * 2.0f, 1.0f) == 0.0f; }
};

struct Event
{
    enum Kind
    {
        hostChoice, // the host writes "is amp 1" and "amp gain"
        restore,
        presetLoad,
        smoothOn,
        smoothOff,
        prepare
    };
    int afterSamples; // played since the event before
    Kind kind;
    AmpSetting amp{true, 1.0f};
    double rate = 0.0;
    int blockSize = 0;
};

std::string describe(const Event& event)
{
    std::ostringstream text;
    const char* names[] = {"choice", "restore", "preset", "smooth on", "smooth off", "prepare"};
    text << "+" << event.afterSamples << " " << names[event.kind];
    if (event.kind <= Event::presetLoad)
        text << " amp " << (event.amp.amp1 ? 1 : 2) << " at " << event.amp.gain;
    if (event.kind == Event::prepare)
        text << " " << event.rate << " Hz, blocks of " << event.blockSize;
    return text.str();
}

struct Sequence
{
    std::string what;
    double rate;
    int blockSize;
    AmpSetting start;
    std::vector<Event> events;
};

// The test signal: slow enough that every model moves by at most 0.005 x its gain a sample.
double signalAt(long position) { return 0.5 * std::sin(0.01 * static_cast<double>(position)) + 0.25; }
constexpr double steadyStepPerGain = 0.005;

class AmpSwitchSequences : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        processor = std::make_unique<EqAudioProcessor>();
        for (int index = 0; index < numModels; ++index)
        {
            auto holder = std::make_shared<KezNeuralDsp>();
            holder->model = std::make_unique<CountingGain>(gainOfModel(index));
            processor->ampModels[static_cast<size_t>(index)] = std::move(holder);
        }
        // No block has run yet: the first one takes this model instead of an embedded one.
        processor->ampStage.setInitialModel(processor->ampModels.front());
        baseState = processor->apvts.copyState();
    }
    static void TearDownTestSuite()
    {
        presetFile().deleteFile();
        processor.reset();
    }

    static juce::File presetFile()
    {
        return Service::PresetManager::defaultDirectory.getChildFile("Switch Sequence." +
                                                                     Service::PresetManager::extension);
    }

    static CountingGain& model(int index)
    {
        return static_cast<CountingGain&>(*processor->ampModels[static_cast<size_t>(index)]->model);
    }

    static juce::ValueTree stateWith(AmpSetting amp)
    {
        auto tree = baseState.createCopy();
        const auto set = [&tree](const char* id, float value)
        { tree.getChildWithProperty("id", id).setProperty("value", value, nullptr); };
        set(ParameterIds::isAmp1, amp.amp1 ? 1.0f : 0.0f);
        set(ParameterIds::ampGain, amp.gain);
        set(ParameterIds::ampSmooth, 0.0f); // as every saved state and preset holds it
        return tree;
    }

    void play(const Sequence& sequence);

    static inline std::unique_ptr<EqAudioProcessor> processor;
    static inline juce::ValueTree baseState;
};

// Plays the sequence and checks, block by block and at its end, what any order of events must keep.
void AmpSwitchSequences::play(const Sequence& sequence)
{
    auto& stage = processor->ampStage;
    auto& follower = processor->hostAutomation;
    double rate = sequence.rate;
    int blockSize = sequence.blockSize;
    // The same stream through a stage that only ever plays a unity gain, prepared at the same moments: what
    // the named model alone plays, over its gain.
    juce::AudioParameterBool referenceSmooth{juce::ParameterID{"amp smooth"}, "Amp Smooth", false};
    AmpStage reference{referenceSmooth};
    auto unity = std::make_shared<KezNeuralDsp>();
    unity->model = std::make_unique<CountingGain>(1.0);
    reference.publish(unity);

    const auto prepareBoth = [&](double newRate, int newBlockSize)
    {
        rate = newRate;
        blockSize = newBlockSize;
        processor->setRateAndBufferSizeDetails(rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
        reference.prepare(rate);
        unity->model->Reset(rate, AmpStage::modelBlockSizeFor(rate, blockSize));
    };
    std::mt19937 blockSizes(7);
    long position = 0;
    std::vector<double> output, alone;
    const auto playSamples = [&](long count, auto&& everyBlock)
    {
        for (long played = 0; played < count;)
        {
            const int n = static_cast<int>(
                std::min<long>(count - played, std::uniform_int_distribution<int>(1, blockSize)(blockSizes)));
            std::vector<double> in(static_cast<size_t>(n)), out(in.size()), ref(in.size());
            for (auto& x : in)
                x = signalAt(position++);
            std::vector<long> runsBefore(numModels);
            for (int m = 0; m < numModels; ++m)
                runsBefore[static_cast<size_t>(m)] = model(m).runs;
            {
                // What the audio thread does of a block, up to the amp's output.
                const kez::test::AllocationCounter counter;
                follower.followChanges();
                stage.process(in.data(), out.data(), n);
                ASSERT_EQ(counter.count() + counter.deallocations(), 0u) << "the audio thread allocates or frees";
            }
            reference.process(in.data(), ref.data(), n);
            int modelsRun = 0;
            for (int m = 0; m < numModels; ++m)
                modelsRun += model(m).runs != runsBefore[static_cast<size_t>(m)] ? 1 : 0;
            output.insert(output.end(), out.begin(), out.end());
            alone.insert(alone.end(), ref.begin(), ref.end());
            everyBlock(modelsRun);
            if (::testing::Test::HasFatalFailure())
                return;
            played += n;
        }
    };
    const auto ignore = [](int) {};

    // The starting model, settled.
    prepareBoth(rate, blockSize);
    kez::test::restore(*processor, kez::test::blockOf(stateWith(sequence.start)));
    playSamples(static_cast<long>(0.5 * rate), ignore);
    ASSERT_EQ(stage.getCurrentModel(), processor->ampModels[static_cast<size_t>(sequence.start.modelIndex())]);
    output.clear();
    alone.clear();

    AmpSetting named = sequence.start;
    double largestGain = std::abs(gainOfModel(named.modelIndex()));
    // Where the output may step: a switch made without a fade, a replacement, a new preparation.
    std::vector<bool> stepAllowed;
    const auto allowStepsFor = [&](size_t samples)
    {
        stepAllowed.resize(std::max(stepAllowed.size(), output.size() + samples), false);
        std::fill_n(stepAllowed.begin() + static_cast<long>(output.size()), samples, true);
    };
    // A host that clears "amp smooth" while a fade sounds may hold that fade's blend for as long as it keeps
    // the flag cleared and names none but the two models of the fade.
    bool holdAllowed = false;
    std::shared_ptr<KezNeuralDsp> pausedCurrent, pausedPrevious;
    const auto ofThePausedFade = [&](const std::shared_ptr<KezNeuralDsp>& m)
    { return m == pausedCurrent || m == pausedPrevious; };
    // A model chosen while a fade sounds may wait for its end, then fade in.
    bool mayWait = false;
    std::string trail;
    const auto checkBlock = [&](int modelsRun)
    {
        ASSERT_LE(modelsRun, 2) << trail;
        const float share = stage.getLowPassedShare();
        ASSERT_TRUE(share >= 0.0f && share <= 1.0f) << "low-passed share " << share << trail;
    };
    for (const Event& event : sequence.events)
    {
        playSamples(event.afterSamples, checkBlock);
        trail += "\n  " + describe(event);
        const bool fadeSounds = stage.getCrossfadeCounter() > 0;
        // A switch made without a fade leaves its model to fade from when "amp smooth" is set later.
        const bool fadeFromKeptModel = !fadeSounds && stage.getPreviousModel() != stage.getCurrentModel();
        const auto aSwitchWithoutAFade = [&] { allowStepsFor(64); };
        if (fadeFromKeptModel)
            aSwitchWithoutAFade();
        switch (event.kind)
        {
            case Event::hostChoice:
                setParameter(processor->apvts, ParameterIds::isAmp1, event.amp.amp1 ? 1.0f : 0.0f);
                setParameter(processor->apvts, ParameterIds::ampGain, event.amp.gain);
                if (!event.amp.onAStep())
                    aSwitchWithoutAFade();
                mayWait = fadeSounds;
                holdAllowed = holdAllowed && !event.amp.onAStep() &&
                              ofThePausedFade(processor->ampModels[static_cast<size_t>(event.amp.modelIndex())]);
                break;
            case Event::restore:
            case Event::presetLoad:
                if (event.kind == Event::restore)
                {
                    kez::test::restore(*processor, kez::test::blockOf(stateWith(event.amp)));
                }
                else
                {
                    ASSERT_TRUE(presetFile().replaceWithText(stateWith(event.amp).toXmlString()));
                    ASSERT_TRUE(processor->presetManager->loadPreset(presetFile().getFileNameWithoutExtension()));
                    processor->setAmp(); // what the main knob does when a preset moves it
                }
                aSwitchWithoutAFade();
                mayWait = fadeSounds;
                holdAllowed = false;
                break;
            case Event::smoothOn:
            case Event::smoothOff:
                pausedCurrent = stage.getCurrentModel();
                pausedPrevious = stage.getPreviousModel();
                setParameter(processor->apvts, ParameterIds::ampSmooth, event.kind == Event::smoothOn ? 1.0f : 0.0f);
                // Clearing it lets a waiting model take over at once.
                if (event.kind == Event::smoothOff)
                    aSwitchWithoutAFade();
                holdAllowed = event.kind == Event::smoothOff && fadeSounds &&
                              ofThePausedFade(processor->ampModels[static_cast<size_t>(named.modelIndex())]);
                mayWait = mayWait && event.kind == Event::smoothOn;
                break;
            case Event::prepare:
                prepareBoth(event.rate, event.blockSize);
                // The containers start again from silence.
                allowStepsFor(static_cast<size_t>(0.03 * rate));
                holdAllowed = false;
                mayWait = false;
                break;
        }
        if (event.kind <= Event::presetLoad)
        {
            named = event.amp;
            largestGain = std::max(largestGain, std::abs(gainOfModel(named.modelIndex())));
        }
        if (::testing::Test::HasFatalFailure())
            return;
    }
    const double fade = 0.2 * rate;
    playSamples(static_cast<long>((mayWait ? 2.0 : 1.0) * fade) + 2 * blockSize, checkBlock);
    if (::testing::Test::HasFatalFailure())
        return;
    const size_t settledFrom = output.size();
    int mostModelsRunSettled = 0;
    playSamples(static_cast<long>(0.05 * rate),
                [&](int modelsRun)
                {
                    checkBlock(modelsRun);
                    mostModelsRunSettled = std::max(mostModelsRunSettled, modelsRun);
                });
    if (::testing::Test::HasFatalFailure())
        return;

    stepAllowed.resize(output.size(), false);
    const double largestSteadyStep = steadyStepPerGain * largestGain;
    for (size_t i = 1; i < output.size(); ++i)
        ASSERT_TRUE(stepAllowed[i] || std::abs(output[i] - output[i - 1]) <= 1.5 * largestSteadyStep)
            << "a step of " << output[i] - output[i - 1] << " at sample " << i << " of " << output.size() << trail;

    if (holdAllowed && stage.getCrossfadeCounter() > 0)
    {
        EXPECT_TRUE(ofThePausedFade(stage.getCurrentModel()) && ofThePausedFade(stage.getPreviousModel())) << trail;
        return;
    }
    const auto& expected = processor->ampModels[static_cast<size_t>(named.modelIndex())];
    EXPECT_EQ(stage.getCurrentModel(), expected) << trail;
    EXPECT_EQ(mostModelsRunSettled, 1) << "no fade is left under way" << trail;
    // The same sound: the resampled path may differ from the reference by -80 dB, a blend by tenths.
    const double gain = gainOfModel(named.modelIndex());
    double difference = 0.0, level = 0.0;
    for (size_t i = settledFrom; i < output.size(); ++i)
    {
        difference += (output[i] - gain * alone[i]) * (output[i] - gain * alone[i]);
        level += gain * alone[i] * gain * alone[i];
    }
    EXPECT_LT(std::sqrt(difference / level), 1.0e-3) << "the named model alone" << trail;
}

Event choice(int afterSamples, bool amp1, float gain) { return {afterSamples, Event::hostChoice, {amp1, gain}}; }
Event restoring(int afterSamples, bool amp1, float gain) { return {afterSamples, Event::restore, {amp1, gain}}; }
Event loading(int afterSamples, bool amp1, float gain) { return {afterSamples, Event::presetLoad, {amp1, gain}}; }

// The sequences that left two models blended for good, and a fade across a rate change.
TEST_F(AmpSwitchSequences, ReplacementsAndPausesInsideAFadeEndOnTheNamedModel)
{
    constexpr int block = 256;
    for (const double rate : {48000.0, 44100.0})
    {
        const Sequence sequences[] = {
            {"restore of the model fading in",
             rate,
             block,
             {true, 6.0f},
             {choice(0, true, 6.5f), restoring(4 * block, true, 6.6f)}},
            {"restore of the model fading out",
             rate,
             block,
             {true, 6.0f},
             {choice(0, true, 6.5f), restoring(8 * block, true, 6.3f)}},
            {"amp 2, then a restore of amp 1 off the step",
             rate,
             block,
             {true, 7.0f},
             {choice(0, false, 7.0f), restoring(12 * block, true, 7.2f)}},
            {"amp 2, then a restore of amp 2 off the step",
             rate,
             block,
             {true, 7.0f},
             {choice(0, false, 7.0f), restoring(6 * block, false, 7.2f)}},
            {"restore of a third model",
             rate,
             block,
             {true, 6.0f},
             {choice(0, true, 6.5f), restoring(4 * block, true, 8.2f)}},
            {"restore on the step",
             rate,
             block,
             {true, 6.0f},
             {choice(0, true, 6.5f), restoring(4 * block, true, 6.5f)}},
            {"preset load of the model fading in",
             rate,
             block,
             {true, 6.0f},
             {choice(0, true, 6.5f), loading(4 * block, true, 6.6f)}},
            {"preset load of amp 1 inside a fade to amp 2",
             rate,
             block,
             {true, 7.0f},
             {choice(0, false, 7.0f), loading(12 * block, true, 7.2f)}},
            {"a waiting model, then the host clears amp smooth",
             rate,
             block,
             {true, 6.0f},
             {choice(0, true, 6.5f), choice(2 * block, true, 8.0f), {2 * block, Event::smoothOff}}},
            {"a fade across a change to a lower rate, then back",
             48000.0,
             block,
             {true, 6.0f},
             {choice(0, true, 6.5f), {9000, Event::prepare, {}, 44100.0, 512}, choice(0, true, 6.0f)}},
        };
        for (const Sequence& sequence : sequences)
        {
            SCOPED_TRACE(sequence.what + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
            play(sequence);
            if (HasFatalFailure())
                return;
        }
    }
}

// Any order and timing of events at either rate: at most two models run, the low-passed share stays within
// 0..1, the output steps only where a switch without a fade, a replacement or a preparation lets it, and the
// model named last ends up playing alone.
TEST_F(AmpSwitchSequences, RandomSequencesEndOnTheNamedModelAlone)
{
    std::mt19937 random(20261217);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const int blockSizes[] = {32, 64, 100, 128, 256, 441, 512, 1024};
    for (int round = 0; round < 40; ++round)
    {
        const double rate = round % 2 == 0 ? 48000.0 : 44100.0;
        const auto anyAmp = [&]
        {
            // Half of the gains on a whole or half step.
            const float gain =
                pick(0, 1) == 0 ? static_cast<float>(pick(2, 20)) * 0.5f : static_cast<float>(pick(10, 100)) * 0.1f;
            return AmpSetting{pick(0, 1) == 0, gain};
        };
        Sequence sequence{"round " + std::to_string(round), rate, blockSizes[pick(0, 7)], anyAmp(), {}};
        const int count = pick(2, 10);
        for (int e = 0; e < count; ++e)
        {
            Event event{pick(0, static_cast<int>(0.25 * rate)), Event::hostChoice, anyAmp()};
            const int kind = pick(0, 19);
            if (kind >= 10 && kind < 13)
                event.kind = Event::restore;
            else if (kind >= 13 && kind < 15)
                event.kind = Event::presetLoad;
            else if (kind >= 15 && kind < 17)
                event.kind = Event::smoothOn;
            else if (kind >= 17 && kind < 19)
                event.kind = Event::smoothOff;
            else if (kind == 19)
                event = {event.afterSamples,
                         Event::prepare,
                         {},
                         pick(0, 1) == 0 ? 48000.0 : 44100.0,
                         blockSizes[pick(0, 7)]};
            sequence.events.push_back(event);
        }
        SCOPED_TRACE(sequence.what);
        play(sequence);
        if (HasFatalFailure())
            return;
    }
}
} // namespace
