/*
 * Tests ContainerModel, which holds submodels sorted by ascending max_value and runs the one
 * chosen by SetSlimmableSize. It also tests the SlimmableContainer architecture that builds such a
 * model from JSON. Probe submodels write their id to the output, so one processed frame tells
 * which submodel ran; they also count resets and flag any reset or process that overlaps a running
 * process. The tests cover the construction rules, the choice of submodel, which submodels Reset
 * and size changes reach, loading and its errors, and a factory file of two WaveNets that is
 * checked against a standalone model and for allocations.
 */
#include "neural/container.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "neural/builtin_architectures.h"
#include "neural/loader.h"
#include "neural/wavenet_a2_fast.h"
#include "tests/neural/model_file.h"
#include "tests/neural/wavenet_test_support.h"
#include "tests/support/AllocationCounter.h"

namespace
{
using neural::container::ContainerModel;
using neural::container::Submodel;

// A submodel that writes its own id to every output sample and records how it was reset.
class Probe : public neural::DSP
{
public:
    // Rate, inputs and outputs go to DSP unchanged, which lets the construction tests give a
    // mismatched rate or a second channel.
    Probe(const double id_, const double rate = 48000.0, const int inputs = 1, const int outputs = 1)
        : DSP(inputs, outputs, rate), id(id_)
    {
    }

    void process(double**, double** output, const int num_frames) override
    {
        // busy stays set for the whole call; finding it already set means two calls of process ran
        // at once, and that is counted as an overlap.
        if (busy.exchange(true))
            overlaps.fetch_add(1);
        for (int i = 0; i < num_frames; ++i)
            output[0][i] = id;
        // The delay keeps busy set long enough for another thread to catch a block in progress.
        if (process_delay.count() > 0)
            std::this_thread::sleep_for(process_delay);
        busy.store(false);
    }
    int GetPrewarmSamples() override { return prewarm_samples; }
    void Reset(const double sampleRate, const int maxBufferSize) override
    {
        // A reset that arrives while process holds busy is also an overlap; the rate and size are
        // recorded before the base Reset runs.
        if (busy.load())
            overlaps.fetch_add(1);
        ++resets;
        last_reset_rate = sampleRate;
        last_reset_size = maxBufferSize;
        DSP::Reset(sampleRate, maxBufferSize);
    }

    double id;
    int prewarm_samples = 0;
    int resets = 0;
    double last_reset_rate = 0.0;
    int last_reset_size = -1;
    std::chrono::microseconds process_delay{0};
    std::atomic<bool> busy{false};
    std::atomic<int> overlaps{0};
};

struct Built
{
    std::unique_ptr<ContainerModel> container;
    std::vector<Probe*> probes;
};

// Submodel i gets id i, so the output of a frame equals the index of the submodel that ran; the
// container owns the probes, and the raw pointers stay valid only as long as it does.
Built build(const std::vector<double>& thresholds, const double rate = 48000.0)
{
    Built built;
    std::vector<Submodel> submodels;
    for (std::size_t i = 0; i < thresholds.size(); ++i)
    {
        auto probe = std::make_unique<Probe>(static_cast<double>(i));
        built.probes.push_back(probe.get());
        submodels.push_back({thresholds[i], std::move(probe)});
    }
    built.container = std::make_unique<ContainerModel>(std::move(submodels), rate);
    return built;
}

double run_one_frame(neural::DSP& model)
{
    double in = 0.0;
    // -1 is not any probe's id, so an output left unwritten can be told apart from submodel 0.
    double out = -1.0;
    double* input[] = {&in};
    double* output[] = {&out};
    model.process(input, output, 1);
    return out;
}

TEST(ContainerModel, ConstructionChecks)
{
    struct Case
    {
        const char* what;
        std::vector<double> thresholds;
        double container_rate;
        double submodel_rate; // given to the last submodel
        int channels;         // of the last submodel, in and out
        const char* error;    // nullptr: accepted
    };
    // Thresholds must rise strictly, so two equal values fail, and only the last one has to reach
    // 1.0, while values above 1 are allowed; a rate of -1 on either side is accepted, and the
    // mismatch message prints both rates in shortest form, such as 22050.5.
    const Case cases[] = {
        {"factory thresholds", {0.5, 1.0}, 48000.0, 48000.0, 1, nullptr},
        {"single submodel", {1.0}, 48000.0, 48000.0, 1, nullptr},
        {"threshold above 1", {0.3, 2.5}, 48000.0, 48000.0, 1, nullptr},
        {"submodel without rate", {0.5, 1.0}, 48000.0, -1.0, 1, nullptr},
        {"container without rate", {0.5, 1.0}, -1.0, 44100.0, 1, nullptr},
        {"none", {}, 48000.0, 48000.0, 1, "ContainerModel: no submodels provided"},
        {"equal thresholds",
         {0.5, 0.5},
         48000.0,
         48000.0,
         1,
         "ContainerModel: submodels must be sorted by ascending max_value"},
        {"descending thresholds",
         {0.7, 0.4, 1.0},
         48000.0,
         48000.0,
         1,
         "ContainerModel: submodels must be sorted by ascending max_value"},
        {"last below 1", {0.2, 0.9}, 48000.0, 48000.0, 1, "ContainerModel: last submodel max_value must be >= 1.0"},
        {"rate mismatch",
         {0.5, 1.0},
         48000.0,
         44100.0,
         1,
         "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
        {"fractional rate mismatch",
         {1.0},
         22050.5,
         48000.0,
         1,
         "ContainerModel: submodel sample rate mismatch (expected 22050.5, got 48000)"},
        {"two channels",
         {0.5, 1.0},
         48000.0,
         48000.0,
         2,
         "ContainerModel: every submodel must have one input and one output channel"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<Submodel> submodels;
        for (std::size_t i = 0; i < c.thresholds.size(); ++i)
        {
            // Only the last submodel takes the case's rate and channel count; the others are kept
            // valid so that each case exercises one rule.
            const bool last = i + 1 == c.thresholds.size();
            const double rate = last ? c.submodel_rate : 48000.0;
            const int channels = last ? c.channels : 1;
            submodels.push_back({c.thresholds[i], std::make_unique<Probe>(0.0, rate, channels, channels)});
        }
        if (c.error == nullptr)
        {
            const ContainerModel container(std::move(submodels), c.container_rate);
            EXPECT_EQ(container.GetNumInputChannels(), 1);
            continue;
        }
        try
        {
            ContainerModel container(std::move(submodels), c.container_rate);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(ContainerModel, LastSubmodelRunsAndIsTheOnlyOneReset)
{
    auto built = build({0.5, 1.0});
    built.probes[1]->prewarm_samples = 77;
    // Before any size is set, the last submodel runs and the container reports its prewarm
    // samples; the breakpoints are every threshold except the last.
    EXPECT_EQ(run_one_frame(*built.container), 1.0);
    EXPECT_EQ(built.container->GetPrewarmSamples(), 77);
    EXPECT_EQ(built.container->GetSlimmableSizeBreakpoints(), std::vector<double>{0.5});

    // Reset reaches only the running submodel, and the container keeps this rate and block size
    // for the resets made by later switches.
    built.container->Reset(44100.0, 256);
    EXPECT_EQ(built.probes[0]->resets, 0);
    EXPECT_EQ(built.probes[1]->resets, 1);
    EXPECT_EQ(built.probes[1]->last_reset_rate, 44100.0);
    EXPECT_EQ(built.probes[1]->last_reset_size, 256);
    EXPECT_EQ(built.container->GetMaxBlockSize(), 256);
    EXPECT_EQ(built.container->GetResetSampleRate(), 44100.0);
}

TEST(ContainerModel, SizeChoosesTheFirstThresholdAboveIt)
{
    struct Case
    {
        std::vector<double> thresholds;
        double size;
        double chosen;
    };
    // A size picks the first submodel whose threshold is strictly above it: with {0.5, 1.0}, 0.49
    // picks 0 while 0.5 picks 1; anything at or past the last threshold picks the last, and so
    // does NaN, for which every comparison fails.
    const Case cases[] = {
        {{0.5, 1.0}, 0.49, 0},
        {{0.5, 1.0}, 0.5, 1},
        {{0.5, 1.0}, 2.0, 1},
        {{0.5, 1.0}, -3.0, 0},
        {{0.5, 1.0}, std::numeric_limits<double>::quiet_NaN(), 1},
        {{0.2, 0.6, 1.0}, 0.0, 0},
        {{0.2, 0.6, 1.0}, 0.2, 1},
        {{0.2, 0.6, 1.0}, 0.59, 1},
        {{0.2, 0.6, 1.0}, 0.6, 2},
        {{1.0}, 0.1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("size " + std::to_string(c.size) + " of " + std::to_string(c.thresholds.size()));
        auto built = build(c.thresholds);
        built.container->Reset(44100.0, 128);
        built.container->SetSlimmableSize(c.size);
        EXPECT_EQ(run_one_frame(*built.container), c.chosen);
        for (std::size_t i = 0; i < built.probes.size(); ++i)
        {
            // The container's Reset reached the last submodel, active then; a size change resets the
            // chosen one with the rate and block size of that Reset; nothing else is reset.
            const Probe& probe = *built.probes[i];
            // When the chosen submodel is the last one it is reset only once, so a size that keeps
            // the running submodel causes no second reset.
            const bool reset = i + 1 == built.probes.size() || static_cast<double>(i) == c.chosen;
            EXPECT_EQ(probe.resets, reset ? 1 : 0) << "submodel " << i;
            if (probe.resets > 0)
            {
                EXPECT_EQ(probe.last_reset_rate, 44100.0);
                EXPECT_EQ(probe.last_reset_size, 128);
            }
        }
    }
}

TEST(ContainerModel, SizeChangeBeforeResetUsesTheExpectedRateAndRepeatsNothing)
{
    auto built = build({0.5, 1.0}, 48000.0);
    // Without a prior Reset, the switch resets submodel 0 with the container's expected rate of
    // 48000 and a block size of 0.
    built.container->SetSlimmableSize(0.1);
    EXPECT_EQ(built.probes[0]->resets, 1);
    EXPECT_EQ(built.probes[0]->last_reset_rate, 48000.0);
    EXPECT_EQ(built.probes[0]->last_reset_size, 0);
    EXPECT_EQ(built.probes[0]->GetMaxBlockSize(), 4096); // set by the prewarm of an unsized model
    // 0.3 selects the same submodel, so no further reset happens.
    built.container->SetSlimmableSize(0.3);
    EXPECT_EQ(built.probes[0]->resets, 1);
    EXPECT_EQ(run_one_frame(*built.container), 0.0);
}

// The audio thread runs blocks while another thread switches sizes back and forth: a submodel that
// a block may still be running must never be reset under it.
TEST(ContainerModel, SizeChangesNeverResetTheSubmodelBeingRun)
{
    auto built = build({0.5, 1.0});
    for (Probe* probe : built.probes)
        probe->process_delay = std::chrono::microseconds(200);
    built.container->Reset(48000.0, 64);

    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            while (!stop.load())
                run_one_frame(*built.container);
        });
    // Each pass switches to submodel 0 and back, so submodel 1 is reset on the return while the
    // audio thread may have just been inside it; the 200 µs delay widens that window, and either
    // Probe check would count the overlap.
    for (int i = 0; i < 50; ++i)
    {
        // Switch away and straight back while a block is inside the large submodel.
        while (!built.probes[1]->busy.load())
            std::this_thread::yield();
        built.container->SetSlimmableSize(0.1);
        built.container->SetSlimmableSize(0.9);
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(built.probes[0]->overlaps.load() + built.probes[1]->overlaps.load(), 0);
}

TEST(ContainerModel, PrewarmFlagReachesEverySubmodel)
{
    auto built = build({0.5, 1.0});
    // The flag reaches every submodel, not only the running one that Reset reaches.
    built.container->SetPrewarmOnReset(false);
    EXPECT_FALSE(built.container->GetPrewarmOnReset());
    for (const Probe* probe : built.probes)
        EXPECT_FALSE(probe->GetPrewarmOnReset());
}

// A test-only architecture of Probe submodels, whose "config" gives the id.
std::unique_ptr<neural::ModelConfig> probe_config(const nlohmann::json& config, double)
{
    // Each created Probe takes its id from the config and its rate from the caller; the weights
    // are discarded.
    class Config : public neural::ModelConfig
    {
    public:
        explicit Config(const double id_) : id(id_) {}
        std::unique_ptr<neural::DSP> create(std::vector<float>, const double rate) override
        {
            return std::make_unique<Probe>(id, rate);
        }
        neural::ChannelCounts channel_counts() const override { return {1, 1}; }
        double id;
    };
    return std::make_unique<Config>(config.at("id").get<double>());
}

nlohmann::json probe_model(const double id, const nlohmann::json& sample_rate)
{
    nlohmann::json model = neural_test::model_file("ContainerTestProbe", {{"id", id}}, {});
    // A null sample_rate leaves the key out, which gives a file with no rate.
    if (!sample_rate.is_null())
        model["sample_rate"] = sample_rate;
    return model;
}

std::unique_ptr<neural::DSP> load(const nlohmann::json& config, const double rate = 48000.0,
                                  const std::vector<float>& weights = {})
{
    // The function-local static registers the probe parser once, on the first load, however many
    // tests call this.
    static const bool registered = []
    {
        neural::ConfigParserRegistry::instance().registerParser("ContainerTestProbe", probe_config);
        return true;
    }();
    (void)registered;
    // This rate becomes the container's expected rate, and each nested file's own sample_rate is
    // checked against it.
    neural::dspData data{"0.7.0", "SlimmableContainer", config, nullptr, weights, rate};
    return neural::get_dsp(data);
}

TEST(ContainerConfig, LoadsNestedModelsAndIgnoresItsOwnWeights)
{
    const nlohmann::json config = {{"submodels",
                                    {{{"max_value", 0.5}, {"model", probe_model(3.0, 48000)}},
                                     {{"max_value", 1.0}, {"model", probe_model(8.0, nullptr)}}}}};
    // Weights given to the container itself change nothing: both runs output 8, the id of the last
    // submodel.
    for (const std::vector<float>& weights : {std::vector<float>{}, std::vector<float>{1.0f, 2.0f}})
    {
        const auto model = load(config, 48000.0, weights);
        EXPECT_EQ(run_one_frame(*model), 8.0);
        EXPECT_EQ(model->GetExpectedSampleRate(), 48000.0);
    }
    // With the container's rate at -1, a submodel that declares 22050 is accepted.
    const auto without_rate = load({{"submodels", {{{"max_value", 1.0}, {"model", probe_model(1.0, 22050)}}}}}, -1.0);
    EXPECT_EQ(run_one_frame(*without_rate), 1.0);
}

// "max_value" is a double: only its order and the last one's floor bound it.
TEST(ContainerConfig, MaxValuesBeyondTheIntegerRangeLoadAndChoose)
{
    // With {3.0e9, 4294967296.5}, a size of 1.0 lies below the first threshold and picks 0, while
    // 4.0e9 is not below 3.0e9 but is below the second and picks 1; a negative first threshold of
    // -3.0e9 also loads.
    const struct
    {
        std::vector<double> max_values;
        double size;
        double chosen;
    } cases[] = {
        {{0.5, 1.0e10}, 0.2, 0.0},
        {{0.5, 1.0e10}, 0.7, 1.0},
        {{3.0e9, 4294967296.5}, 1.0, 0.0},
        {{3.0e9, 4294967296.5}, 4.0e9, 1.0},
        {{-3.0e9, 0.5, 1.0e300}, -4.0e9, 0.0},
        {{-3.0e9, 0.5, 1.0e300}, 0.0, 1.0},
        {{-3.0e9, 0.5, 1.0e300}, 2.0e9, 2.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("size " + std::to_string(c.size) + " of " + std::to_string(c.max_values.size()));
        nlohmann::json submodels = nlohmann::json::array();
        for (std::size_t i = 0; i < c.max_values.size(); ++i)
            submodels.push_back(
                {{"max_value", c.max_values[i]}, {"model", probe_model(static_cast<double>(i), 48000)}});
        const auto model = load({{"submodels", submodels}});
        // A dynamic_cast to a reference throws std::bad_cast if the loaded model is not slimmable,
        // which fails the case.
        auto& slimmable = dynamic_cast<neural::SlimmableModel&>(*model);
        EXPECT_EQ(slimmable.GetSlimmableSizeBreakpoints(),
                  std::vector<double>(c.max_values.begin(), c.max_values.end() - 1));
        model->Reset(48000.0, 16);
        slimmable.SetSlimmableSize(c.size);
        EXPECT_EQ(run_one_frame(*model), c.chosen);
    }
}

TEST(ContainerConfig, RefusesMalformedConfigurations)
{
    const std::string not_an_array = "SlimmableContainer: 'submodels' must be a non-empty array";
    struct Case
    {
        const char* what;
        nlohmann::json config;
        std::string error; // empty: any JSON library error
    };
    // A 'submodels' that is missing, null, empty or an object gives one message; in the object
    // case the braces build a JSON object keyed max_value, not an array.
    const Case cases[] = {
        {"no submodels", nlohmann::json::object(), not_an_array},
        {"null configuration", nullptr, not_an_array},
        {"empty array", {{"submodels", nlohmann::json::array()}}, not_an_array},
        {"object", {{"submodels", {{"max_value", 1.0}}}}, not_an_array},
        {"rate mismatch",
         {{"submodels", {{{"max_value", 1.0}, {"model", probe_model(1.0, 44100)}}}}},
         "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
        {"unsorted",
         {{"submodels",
           {{{"max_value", 1.0}, {"model", probe_model(1.0, 48000)}},
            {{"max_value", 0.5}, {"model", probe_model(2.0, 48000)}}}}},
         "ContainerModel: submodels must be sorted by ascending max_value"},
        {"configuration is an array", nlohmann::json::array({1}), ""},
        {"element not an object", {{"submodels", {1.0}}}, ""},
        {"max_value missing", {{"submodels", {{{"model", probe_model(1.0, 48000)}}}}}, ""},
        {"max_value a string", {{"submodels", {{{"max_value", "1"}, {"model", probe_model(1.0, 48000)}}}}}, ""},
        {"model missing", {{"submodels", {{{"max_value", 1.0}}}}}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Malformed elements surface from the loader as the JSON library's own exception.
        if (c.error.empty())
        {
            EXPECT_THROW(load(c.config), nlohmann::json::exception);
            continue;
        }
        try
        {
            // load defaults to 48000, so the rate mismatch case reports 48000 as expected against
            // the file's 44100.
            load(c.config);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

// A factory model file: a container of 3- and 8-channel fast-path WaveNets, the larger one running.
TEST(ContainerModel, FactoryFileRunsItsLargestSubmodelWithoutAllocating)
{
    neural::register_builtin_architectures();
    const std::vector<float> small(1871, 0.02f);
    std::vector<float> large(12146);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = 0.05f * std::sin(0.37f * static_cast<float>(i));
    const nlohmann::json config = {
        {"submodels",
         {{{"max_value", 0.5},
           {"model", wavenet_test::model_object("WaveNet", wavenet_test::factory_config(3), small)}},
          {{"max_value", 1.0},
           {"model", wavenet_test::model_object("WaveNet", wavenet_test::factory_config(8), large)}}}}};
    const auto container = load(config);
    // The count is that of the 8-channel submodel, which runs by default.
    EXPECT_EQ(container->GetPrewarmSamples(), 6346);
    EXPECT_EQ(dynamic_cast<neural::SlimmableModel&>(*container).GetSlimmableSizeBreakpoints(),
              std::vector<double>{0.5});
    // The same 8-channel configuration and weights, built alone, give the reference output.
    auto alone = neural::wavenet::a2_fast::A2FastConfig(8).create(large, 48000.0);
    container->Reset(48000.0, 128);
    alone->Reset(48000.0, 128);

    std::vector<double> buffer(128);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = 0.3 * std::sin(0.05 * static_cast<double>(i));
    std::vector<double> expected = buffer;
    double* channels[] = {buffer.data()};
    double* expected_channels[] = {expected.data()};
    // The counter starts after both Resets, so only processing is counted.
    kez::test::AllocationCounter counter;
    // Both chains run in place, so each block's input is the previous block's output in both
    // alike; all three block sizes fit within the 128 frames set by Reset.
    for (const int frames : {128, 1, 64})
    {
        container->process(channels, channels, frames);
        alone->process(expected_channels, expected_channels, frames);
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
    EXPECT_EQ(buffer, expected);
}
} // namespace
