#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/AmpStage.h"
#include "plugin/PluginProcessor.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/plugin/SharedProcessorTest.h"
#include "tests/support/AllocationCounter.h"

namespace juce
{
// JUCE's own step of its message loop; the test thread plays the message thread with it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using kez::test::scalingModel;

TEST(ModelFile, KeepsWeightsWrittenAsIntegersAndRefusesBrokenFiles)
{
    for (const char* weight : {"2", "2.0", "2e0"})
    {
        const auto holder = scalingModel(weight);
        ASSERT_NE(holder, nullptr) << weight;
        double in[] = {0.25, -1.0};
        double out[] = {0.0, 0.0};
        double* inputs[] = {in};
        double* outputs[] = {out};
        holder->model->process(inputs, outputs, 2);
        EXPECT_DOUBLE_EQ(out[0], 0.5) << weight;
        EXPECT_DOUBLE_EQ(out[1], -2.0) << weight;
        EXPECT_EQ(holder->sampleRate, 44100.0);
        EXPECT_EQ(holder->maxBlockSize, 2048);
    }
    const std::string broken[] = {"", "not json", "[1, 2]", R"({"version": "9.0.0", "architecture": "Linear"})",
                                  R"({"version": "0.7.0", "architecture": "Unknown", "config": {}})"};
    for (const auto& text : broken)
        EXPECT_EQ(Utility::createModelFromFile(text.data(), static_cast<int>(text.size())), nullptr) << text;
    EXPECT_EQ(Utility::createModelFromFile(nullptr, 10), nullptr);
}

// The amp stage plays every model on one channel, and a model's prewarm at reset lasts a fixed time at the
// rate its file names (written as a number or as text): a model of another width, or one expecting a rate
// beyond those recordings are made at, is refused when its file is read, before any reset.
TEST(ModelFile, RefusesModelsOfOtherWidthsAndRatesBeyondRecordings)
{
    const auto linear = [](const std::string& channels)
    {
        return R"({"version":"0.7.0","architecture":"Linear","config":{"receptive_field":1,"bias":false)" + channels +
               R"(},"weights":[0.5],"sample_rate":48000})";
    };
    const auto lstm = [](const std::string& rate)
    {
        return R"({"version":"0.7.0","architecture":"LSTM","config":{"num_layers":1,"input_size":1,"hidden_size":1},)"
               R"("weights":[0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1],"sample_rate":)" +
               rate + "}";
    };
    const struct
    {
        std::string file;
        bool loads;
    } cases[] = {
        {linear(R"(,"out_channels":1)"), true},
        {linear(R"(,"out_channels":2)"), false},
        {linear(R"(,"in_channels":2)"), false},
        {linear(R"(,"in_channels":2,"out_channels":2)"), false},
        {lstm("48000"), true},
        {lstm(R"("48000")"), true},
        {lstm("192000"), true},
        {lstm("192001"), false},
        {lstm("1e10"), false},
        {lstm(R"("1e10")"), false},
        {lstm(R"("inf")"), false},
        {lstm(R"("nan")"), false},
        {lstm(R"("-NaN")"), false},
    };
    for (const auto& c : cases)
    {
        const auto holder = Utility::createModelFromFile(c.file.data(), static_cast<int>(c.file.size()));
        EXPECT_EQ(holder != nullptr, c.loads) << c.file;
        if (holder != nullptr)
        {
            EXPECT_EQ(holder->model->GetNumInputChannels(), 1) << c.file;
            EXPECT_EQ(holder->model->GetNumOutputChannels(), 1) << c.file;
        }
    }
}

// A model file as the amp's files are written, at 48 kHz.
std::string modelFile(const std::string& architecture, const nlohmann::json& config, const std::vector<float>& weights)
{
    return nlohmann::json{{"version", "0.7.0"},
                          {"architecture", architecture},
                          {"config", config},
                          {"weights", weights},
                          {"sample_rate", 48000}}
        .dump();
}

// Building a model sizes its buffers by its channels, which no weight pays for: a Linear of 256 input channels
// and 16384 taps, 32 KB of text, would take 512 MiB. A model of another width is refused from its configuration,
// before anything is built, so refusing it commits no single allocation beyond a mebibyte; each refused model
// here (the container's first submodel, the WaveNet's condition model) would take more while being built.
TEST(ModelFile, RefusesOtherWidthsBeforeBuildingAnything)
{
    const std::vector<float> taps(16384, 0.0f);
    const auto linear = [](int inputs, int outputs, int receptiveField)
    {
        return nlohmann::json{
            {"receptive_field", receptiveField}, {"bias", false}, {"in_channels", inputs}, {"out_channels", outputs}};
    };
    const auto submodel = [](const std::string& file) { return nlohmann::json::parse(file); };
    const std::string longLinear = modelFile("Linear", linear(1, 1, 16384), taps);
    const std::string twoOutputLinear = modelFile("Linear", linear(1, 2, 1), {0.5f});
    const nlohmann::json twoHeadOutputs = {{"layers",
                                            {{{"input_size", 1},
                                              {"condition_size", 1},
                                              {"channels", 1},
                                              {"kernel_sizes", {1}},
                                              {"dilations", {1}},
                                              {"activation", "ReLU"},
                                              {"head", {{"out_channels", 2}, {"kernel_size", 1}, {"bias", true}}}}}},
                                           {"head", nullptr},
                                           {"head_scale", 1.0},
                                           {"condition_dsp", submodel(longLinear)}};
    const nlohmann::json twoInputConvNet = {
        {"channels", 1}, {"dilations", {16384}}, {"batchnorm", false}, {"activation", "ReLU"}, {"in_channels", 2}};
    const nlohmann::json lstmOfTwoOutputs = {
        {"num_layers", 1}, {"input_size", 1}, {"hidden_size", 1}, {"out_channels", 2}};
    const auto container = [&](const std::string& second)
    {
        return modelFile("SlimmableContainer",
                         {{"submodels",
                           {{{"max_value", 0.5}, {"model", submodel(longLinear)}},
                            {{"max_value", 1.0}, {"model", submodel(second)}}}}},
                         {});
    };
    const struct
    {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        {"Linear of 256 input channels and 16384 taps", modelFile("Linear", linear(256, 1, 16384), taps), false},
        {"Linear of 2 output channels and 16384 taps", modelFile("Linear", linear(1, 2, 16384), taps), false},
        {"Linear of 2 input channels and 16384 taps", modelFile("Linear", linear(2, 1, 16384), taps), false},
        {"ConvNet of 2 input channels and dilation 16384",
         modelFile("ConvNet", twoInputConvNet, std::vector<float>(7, 0.5f)), false},
        {"LSTM of 2 output channels", modelFile("LSTM", lstmOfTwoOutputs, std::vector<float>(18, 0.1f)), false},
        {"WaveNet of 2 output channels around a condition model of 16384 taps",
         modelFile("WaveNet", twoHeadOutputs, std::vector<float>(11, 0.5f)), false},
        {"container of a Linear of 16384 taps and a Linear of 2 output channels", container(twoOutputLinear), false},
        {"Linear of 16384 taps", longLinear, true},
        {"container of a Linear of 16384 taps and a Linear of one tap",
         container(modelFile("Linear", linear(1, 1, 1), {0.5f})), true},
    };
    for (const auto& c : cases)
    {
        std::shared_ptr<KezNeuralDsp> holder;
        std::size_t largest = 0;
        {
            const kez::test::AllocationCounter allocations;
            holder = Utility::createModelFromFile(c.file.data(), static_cast<int>(c.file.size()));
            largest = allocations.largest();
        }
        EXPECT_EQ(holder != nullptr, c.loads) << c.name;
        if (!c.loads)
        {
            EXPECT_LE(largest, std::size_t{1} << 20) << c.name;
        }
    }
}

// Runs a stage over a steady signal in blocks and records its output.
struct StageRun
{
    explicit StageRun(double rate)
    {
        if (rate > 0.0)
            stage.prepare(rate);
    }

    std::vector<double> run(int numBlocks, int blockSize)
    {
        std::vector<double> recorded;
        std::vector<double> input(static_cast<size_t>(blockSize));
        std::vector<double> output(static_cast<size_t>(blockSize));
        for (int b = 0; b < numBlocks; ++b)
        {
            for (auto& x : input)
                x = 0.5 * std::sin(0.01 * static_cast<double>(position++)) + 0.25;
            stage.process(input.data(), output.data(), blockSize);
            recorded.insert(recorded.end(), output.begin(), output.end());
        }
        return recorded;
    }

    juce::AudioParameterBool smooth{juce::ParameterID{"amp smooth"}, "Amp Smooth", false};
    AmpStage stage{smooth};
    long position = 0;
};

class CrossfadeTest : public ::testing::TestWithParam<double>
{
};

// The old model fades out of its own resampler: the blend must follow, sample by sample, the output the old
// model gives when it runs alone, through the 3 kHz low-pass that hands over to the plain blend.
TEST_P(CrossfadeTest, BlendsFromThePreviousModelSampleBySampleAndEnds)
{
    const double rate = GetParam();
    const int blockSize = 256;
    const auto unity = scalingModel("1");
    const auto silent = scalingModel("0");
    ASSERT_NE(unity, nullptr);
    ASSERT_NE(silent, nullptr);

    StageRun reference(rate);
    reference.stage.publish(unity);
    const auto alone = reference.run(60, blockSize);

    StageRun switching(rate);
    switching.stage.publish(unity);
    auto out = switching.run(10, blockSize);
    switching.smooth.setValueNotifyingHost(1.0f);
    switching.stage.publish(silent);
    const auto rest = switching.run(50, blockSize);
    out.insert(out.end(), rest.begin(), rest.end());

    const uint32_t length = switching.stage.getCrossfadeLength();
    ASSERT_EQ(length, static_cast<uint32_t>(0.2 * rate));
    const auto d = static_cast<float>(std::tan(9424.77796076938 / rate));
    const float b0 = d / (1.0f + d), b1 = b0, a1 = (d - 1.0f) / (1.0f + d);
    const size_t start = 10 * blockSize;
    // The low-pass starts from the blend's first value, so the fade begins where the output stands.
    float x1 = static_cast<float>(alone[start]), y1 = x1;
    for (size_t i = 0; i < start; ++i)
        ASSERT_EQ(out[i], alone[i]) << i;
    for (uint32_t j = 0; j < length; ++j)
    {
        const float w = static_cast<float>(j) / static_cast<float>(length);
        const auto m = static_cast<float>(static_cast<double>(1.0f - w) * alone[start + j]);
        const float y = b0 * m + b1 * x1 - a1 * y1;
        x1 = m;
        y1 = y;
        const auto expected = static_cast<double>((1.0f - w) * y + w * m);
        ASSERT_NEAR(out[start + j], expected, 1e-6) << "fade sample " << j;
    }
    for (size_t i = start + length; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0) << i;
    EXPECT_FALSE(switching.smooth.get());
    EXPECT_EQ(switching.stage.getPreviousModel(), silent);
    EXPECT_EQ(switching.stage.getCrossfadeCounter(), 0u);
}

// The largest step between two neighbouring samples.
double largestStep(const std::vector<double>& signal)
{
    double largest = 0.0;
    for (size_t i = 1; i < signal.size(); ++i)
        largest = std::max(largest, std::abs(signal[i] - signal[i - 1]));
    return largest;
}

// Between two copies of one model a faded switch must sound like no switch at all: the fade's low-pass
// starts from the blend as it stands, when the fade begins and when it resumes after a pause.
TEST_P(CrossfadeTest, BeginsAndResumesWithoutAStep)
{
    const double rate = GetParam();
    const int blockSize = 256;
    StageRun run(rate);
    run.stage.publish(scalingModel("1"));
    auto out = run.run(20, blockSize);
    const double steadyStep = largestStep(out);
    ASSERT_GT(steadyStep, 0.0);

    struct Phase
    {
        const char* what;
        float smooth;
        int blocks;
    };
    run.stage.publish(scalingModel("1"));
    for (const Phase phase :
         {Phase{"fade begins", 1.0f, 5}, Phase{"fade paused", 0.0f, 3}, Phase{"fade resumes", 1.0f, 5}})
    {
        run.smooth.setValueNotifyingHost(phase.smooth);
        const auto part = run.run(phase.blocks, blockSize);
        const double before = largestStep(out);
        out.insert(out.end(), part.begin(), part.end());
        EXPECT_LE(largestStep(out), std::max(before, 1.5 * steadyStep)) << rate << " Hz, " << phase.what;
    }
    EXPECT_GT(run.stage.getCrossfadeCounter(), 0u) << "the fade is still under way";
}

// Three models that really differ, switched in quick succession and with the fade paused: the output must
// move no faster than either model plays on its own, and the last choice must end up playing alone.
TEST_P(CrossfadeTest, SwitchesInQuickSuccessionNeverStep)
{
    const double rate = GetParam();
    const int blockSize = 128;
    const auto a = scalingModel("1");
    const auto b = scalingModel("-1");
    const auto c = scalingModel("0.5");
    const int fadeBlocks = static_cast<int>(0.2 * rate) / blockSize;
    struct Event
    {
        int block;
        std::shared_ptr<KezNeuralDsp> model; // none: "amp smooth" is set to smooth instead
        bool smooth;
    };
    struct Case
    {
        const char* what;
        std::vector<Event> events;
    };
    const auto at = [fadeBlocks](double fraction) { return 10 + static_cast<int>(fraction * fadeBlocks); };
    std::vector<Event> knobTurn{{10, b, true}};
    for (int k = 1; k <= 20; ++k)
        knobTurn.push_back({10 + 2 * k, k % 3 == 0 ? b : (k % 3 == 1 ? c : a), true});
    const Case cases[] = {
        {"back to the first at a quarter", {{10, b, true}, {at(0.25), a, true}}},
        {"back to the first at three quarters", {{10, b, true}, {at(0.75), a, true}}},
        {"back and forth", {{10, b, true}, {at(0.3), a, true}, {at(0.5), b, true}}},
        {"a third model at half way", {{10, b, true}, {at(0.5), c, true}}},
        {"a third model, then back to the second", {{10, b, true}, {at(0.2), c, true}, {at(0.4), b, true}}},
        {"a quick turn through many models", knobTurn},
        {"paused and resumed", {{10, b, true}, {at(0.4), nullptr, false}, {at(0.7), nullptr, true}}},
        {"paused, sent back without a fade, resumed",
         {{10, b, true}, {at(0.4), nullptr, false}, {at(0.5), a, false}, {at(0.7), nullptr, true}}},
    };
    for (const Case& testCase : cases)
    {
        StageRun run(rate);
        run.stage.publish(a);
        std::vector<double> out;
        std::shared_ptr<KezNeuralDsp> last = a;
        const int endBlock = testCase.events.back().block + 3 * fadeBlocks;
        for (int block = 0; block < endBlock; ++block)
        {
            for (const Event& event : testCase.events)
                if (event.block == block)
                {
                    if (event.model != nullptr)
                    {
                        run.stage.publish(event.model, event.smooth);
                        last = event.model;
                    }
                    else
                    {
                        run.smooth.setValueNotifyingHost(event.smooth ? 1.0f : 0.0f);
                    }
                }
            const auto part = run.run(1, blockSize);
            out.insert(out.end(), part.begin(), part.end());
        }
        // Past the containers' start-up, each of the three moves 0.005 a sample at most on this signal.
        const std::vector<double> played(out.begin() + 5 * blockSize, out.end());
        EXPECT_LE(largestStep(played), 1.5 * 0.005) << rate << " Hz, " << testCase.what;
        EXPECT_EQ(run.stage.getCurrentModel(), last) << testCase.what;
        EXPECT_EQ(run.stage.getPreviousModel(), last) << testCase.what << ": the fade has ended";
        EXPECT_FALSE(run.smooth.get()) << testCase.what;
    }
}

INSTANTIATE_TEST_SUITE_P(HostRates, CrossfadeTest, ::testing::Values(48000.0, 44100.0));

// The first count samples of the expected output of a fade of the given length between two models that
// starts at sample start, from each model's output when it runs alone.
std::vector<double> expectedFade(const std::vector<double>& previousAlone, const std::vector<double>& currentAlone,
                                 size_t start, uint32_t length, uint32_t count, double rate)
{
    const auto d = static_cast<float>(std::tan(9424.77796076938 / rate));
    const float b0 = d / (1.0f + d), b1 = b0, a1 = (d - 1.0f) / (1.0f + d);
    float x1 = 0.0f, y1 = 0.0f;
    std::vector<double> expected(count);
    for (uint32_t j = 0; j < count; ++j)
    {
        const float w = static_cast<float>(j) / static_cast<float>(length);
        const auto m = static_cast<float>(static_cast<double>(w) * currentAlone[start + j] +
                                          static_cast<double>(1.0f - w) * previousAlone[start + j]);
        if (j == 0)
            x1 = y1 = m; // the low-pass starts from the blend's first value
        const float y = b0 * m + b1 * x1 - a1 * y1;
        x1 = m;
        y1 = y;
        expected[j] = static_cast<double>((1.0f - w) * y + w * m);
    }
    return expected;
}

class StreamContinuityTest : public ::testing::TestWithParam<double>
{
};

// Two copies of one model: switching from one to the other without a fade must leave the stream as it was,
// and a later fade back from the first copy must start from the stream as it is then, not from where the
// first copy's container stopped.
TEST_P(StreamContinuityTest, SwitchWithoutFadeContinuesAndALaterFadeStartsFromTheStream)
{
    const double rate = GetParam();
    const int blockSize = 256;
    const auto first = scalingModel("1");
    const auto second = scalingModel("1");

    StageRun reference(rate);
    reference.stage.publish(first);
    const auto alone = reference.run(120, blockSize);

    StageRun switching(rate);
    switching.stage.publish(first);
    auto out = switching.run(10, blockSize);
    switching.stage.publish(second);
    const auto afterSwitch = switching.run(10, blockSize);
    out.insert(out.end(), afterSwitch.begin(), afterSwitch.end());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], alone[i]) << rate << " Hz, sample " << i;

    switching.smooth.setValueNotifyingHost(1.0f);
    EXPECT_EQ(switching.stage.getPreviousModel(), first);
    const auto fading = switching.run(100, blockSize);
    const size_t start = out.size();
    const uint32_t length = switching.stage.getCrossfadeLength();
    ASSERT_LE(start + length, alone.size());
    const auto expected = expectedFade(alone, alone, start, length, length, rate);
    for (uint32_t j = 0; j < length; ++j)
        ASSERT_NEAR(fading[j], expected[j], 1e-6) << rate << " Hz, fade sample " << j;
    EXPECT_FALSE(switching.smooth.get());
}

INSTANTIATE_TEST_SUITE_P(HostRates, StreamContinuityTest, ::testing::Values(48000.0, 44100.0, 22050.0, 96000.0));

// Records each value change the parameter reports and whether it came on the message thread.
struct ChangeRecorder : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float value) override
    {
        values.push_back(value);
        onMessageThread.push_back(juce::MessageManager::getInstance()->isThisTheMessageThread());
    }
    void parameterGestureChanged(int, bool) override {}

    std::vector<float> values;
    std::vector<bool> onMessageThread;
};

// The end of a fade clears "amp smooth" on the audio thread without calling the parameter's listeners there
// (they run under a lock and reach the host); the listeners hear of it on the message thread.
TEST(AmpStage, ClearsSmoothWithoutCallingListenersOnTheAudioThread)
{
    StageRun run(44100.0);
    run.stage.publish(scalingModel("1"));
    run.run(1, 256);
    run.smooth.setValueNotifyingHost(1.0f);
    run.stage.publish(scalingModel("0.5"));
    ChangeRecorder recorder;
    run.smooth.addListener(&recorder);
    std::thread audio([&run] { run.run(40, 256); });
    audio.join();
    EXPECT_FALSE(run.smooth.get());
    EXPECT_TRUE(recorder.values.empty());

    for (int i = 0; i < 2000 && recorder.values.empty(); ++i)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    run.smooth.removeListener(&recorder);
    ASSERT_EQ(recorder.values.size(), 1u);
    EXPECT_EQ(recorder.values[0], 0.0f);
    EXPECT_TRUE(recorder.onMessageThread[0]);
}

// The selection asks for a fade before it publishes the model; a block in between finds nothing to fade and
// clears "amp smooth". The fade still runs, because the request came with the model.
TEST(AmpStage, AFadeRequestedWithTheModelSurvivesABlockThatClearsSmooth)
{
    const auto unity = scalingModel("1");
    const auto silent = scalingModel("0");
    StageRun reference(44100.0);
    reference.stage.publish(unity);
    const auto alone = reference.run(20, 256);

    StageRun run(44100.0);
    run.stage.publish(unity);
    auto out = run.run(9, 256);
    run.smooth.setValueNotifyingHost(1.0f);
    const auto between = run.run(1, 256);
    out.insert(out.end(), between.begin(), between.end());
    EXPECT_FALSE(run.smooth.get());
    run.stage.publish(silent, true);
    const auto fading = run.run(10, 256);

    EXPECT_TRUE(run.smooth.get());
    EXPECT_EQ(run.stage.getCrossfadeCounter(), 2560u);
    const std::vector<double> silence(alone.size(), 0.0);
    const auto expected = expectedFade(alone, silence, out.size(), run.stage.getCrossfadeLength(), 2560, 44100.0);
    for (size_t j = 0; j < expected.size(); ++j)
        ASSERT_NEAR(fading[j], expected[j], 1e-6) << j;
}

TEST(AmpStage, SwitchesAtOnceWithoutSmoothAndPausesAFadeWhileSmoothIsOff)
{
    const auto unity = scalingModel("1");
    const auto half = scalingModel("0.5");
    StageRun run(48000.0);
    run.stage.publish(unity);
    run.run(1, 64);
    run.stage.publish(half);
    const auto switched = run.run(1, 64);
    for (size_t i = 0; i < switched.size(); ++i)
        EXPECT_NEAR(switched[i], 0.5 * (0.5 * std::sin(0.01 * static_cast<double>(64 + i)) + 0.25), 1e-7);
    EXPECT_EQ(run.stage.getPreviousModel(), unity);

    run.smooth.setValueNotifyingHost(1.0f);
    run.run(1, 100);
    EXPECT_EQ(run.stage.getCrossfadeCounter(), 100u);
    run.smooth.setValueNotifyingHost(0.0f);
    run.run(2, 100);
    EXPECT_EQ(run.stage.getCrossfadeCounter(), 100u);
    run.smooth.setValueNotifyingHost(1.0f);
    run.run(1, 100);
    EXPECT_EQ(run.stage.getCrossfadeCounter(), 200u);
}

TEST(AmpStage, EndsAFadeWhoseLengthShrankOrIsZeroWithoutOvershooting)
{
    const auto unity = scalingModel("1");
    const auto twice = scalingModel("2");
    for (const bool prepared : {true, false})
    {
        StageRun run(prepared ? 96000.0 : 0.0);
        run.stage.publish(unity);
        run.run(1, 64);
        run.smooth.setValueNotifyingHost(1.0f);
        run.stage.publish(twice);
        if (prepared)
        {
            run.run(100, 128);          // 12800 of 19200 samples
            run.stage.prepare(44100.0); // 8820 samples: already past the end
        }
        const auto after = run.run(2, 64);
        EXPECT_FALSE(run.smooth.get()) << prepared;
        EXPECT_EQ(run.stage.getPreviousModel(), twice) << prepared;
        for (const double y : after)
            ASSERT_TRUE(std::isfinite(y) && std::abs(y) <= 2.0 * 0.75 + 0.05) << prepared;
    }
}

TEST(AmpStage, ResampledPathHasAFixedLatencyAndNoneAt48k)
{
    // The containers' own latency (27 host samples at 44.1 kHz, 42 at 96 kHz) plus the way back down.
    struct Case
    {
        double rate;
        int blockSize;
        int delay;
    };
    for (const Case c : {Case{48000.0, 128, 0}, Case{44100.0, 64, 29}, Case{44100.0, 1000, 29}, Case{96000.0, 128, 45},
                         Case{96000.0, 8192, 45}})
    {
        juce::AudioParameterBool smooth{juce::ParameterID{"amp smooth"}, "Amp Smooth", false};
        AmpStage stage{smooth};
        stage.prepare(c.rate);
        stage.publish(scalingModel("1"));
        std::vector<double> input(16384, 0.0), output(16384, 0.0);
        // A smooth pulse: the interpolating resamplers carry it at every rate, unlike a single-sample spike.
        for (int k = -32; k <= 32; ++k)
            input[static_cast<size_t>(1000 + k)] = 0.5 + 0.5 * std::cos(juce::MathConstants<double>::pi * k / 32.0);
        const auto block = static_cast<size_t>(c.blockSize);
        for (size_t start = 0; start + block <= input.size(); start += block)
            stage.process(input.data() + start, output.data() + start, c.blockSize);
        const auto peak = std::max_element(output.begin(), output.end(),
                                           [](double a, double b) { return std::abs(a) < std::abs(b); });
        const int delay = static_cast<int>(std::distance(output.begin(), peak)) - 1000;
        EXPECT_EQ(delay, c.delay) << c.rate << " Hz, blocks of " << c.blockSize;
        EXPECT_EQ(stage.latencySamples(), c.delay) << c.rate << " Hz: the latency the processor reports";
        EXPECT_NEAR(*peak, 1.0, 0.01) << c.rate;
    }
}

class AmpSelectionTest : public kez::test::SharedProcessorTest
{
};

TEST_F(AmpSelectionTest, ComputesTheModelIndexAndAsksForASmoothSwitchOnWholeAndHalfSteps)
{
    struct Case
    {
        bool amp1;
        float gain;
        int index;
        bool smooth;
    };
    const Case cases[] = {{true, 7.0f, 12, true},   {true, 7.4f, 12, false}, {true, 7.5f, 13, true},
                          {false, 10.0f, 37, true}, {true, 1.0f, 0, true},   {false, 1.0f, 19, true},
                          {false, 1.3f, 19, false}, {true, 9.9f, 17, false}};
    auto& tree = processor->apvts;
    for (const auto& c : cases)
    {
        kez::test::setParameter(tree, "amp smooth", 0.0f);
        kez::test::setParameter(tree, "is amp 1", c.amp1 ? 1.0f : 0.0f);
        kez::test::setParameter(tree, "amp gain", c.gain);
        processor->setAmp();
        EXPECT_EQ(processor->modelIndex.load(), c.index) << c.amp1 << " " << c.gain;
        EXPECT_EQ(kez::test::parameterValue(tree, "amp smooth") > 0.5f, c.smooth) << c.amp1 << " " << c.gain;
    }
}

// Whoever sets "is amp 1" and "amp gain", the next block plays the model they name (once the fade of the
// change before has ended); an entry that failed to load is never chosen, and the model that played keeps
// playing.
TEST_F(AmpSelectionTest, TheNextBlockPlaysTheNamedModelAndNeverAnEmptyEntry)
{
    ASSERT_EQ(processor->ampModels.size(), 38u);
    processor->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> block(2, 256);
    juce::MidiBuffer midi;
    constexpr size_t missingIndex = 5;
    const auto missing = processor->ampModels[missingIndex];
    processor->ampModels[missingIndex] = nullptr;
    for (size_t index = 0; index < processor->ampModels.size(); ++index)
    {
        const auto playing = processor->ampStage.getCurrentModel();
        kez::test::setParameter(processor->apvts, "is amp 1", index < 19 ? 1.0f : 0.0f);
        kez::test::setParameter(processor->apvts, "amp gain", 1.0f + 0.5f * static_cast<float>(index % 19));
        block.clear();
        processor->processBlock(block, midi);
        EXPECT_EQ(processor->modelIndex.load(), static_cast<int>(index));
        if (index == missingIndex)
            EXPECT_EQ(processor->ampStage.getCurrentModel(), playing);
        else
            EXPECT_EQ(processor->ampStage.getCurrentModel(), processor->ampModels[index]) << index;
        for (int settle = 0;
             settle < 100 && processor->ampStage.getPreviousModel() != processor->ampStage.getCurrentModel(); ++settle)
            processor->processBlock(block, midi);
    }
    processor->ampModels[missingIndex] = missing;
}

// A writer publishes models with and without a fade request while the audio thread plays: a model published
// without one must never be taken with another model's request.
TEST(AmpStage, AFadeRequestTravelsWithItsOwnModelOnly)
{
    const auto plain = scalingModel("1");
    const auto faded = scalingModel("0.5");
    StageRun run(48000.0);
    run.stage.publish(scalingModel("0.25"));
    run.run(1, 16);
    std::atomic<bool> writing{true};
    std::thread writer(
        [&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                run.stage.publish(plain);
                run.stage.publish(faded, true);
            }
            writing = false;
        });
    int wrongRequests = 0;
    while (writing.load())
    {
        const auto before = run.stage.getCurrentModel();
        run.run(1, 1);
        const auto after = run.stage.getCurrentModel();
        if (after == plain && after != before && run.smooth.get())
            ++wrongRequests;
        run.smooth.setValueNotifyingHost(0.0f);
    }
    writer.join();
    EXPECT_EQ(wrongRequests, 0);
}
} // namespace
