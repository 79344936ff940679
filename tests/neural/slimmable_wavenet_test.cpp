/*
 * Tests SlimmableWavenet, a WaveNet whose layer arrays are marked slimmable with
 * slice_channels_uniform and whose active channel count is picked at run time by SetSlimmableSize
 * with a fraction. Helpers build single-array configs through wavenet_test, load them via get_dsp
 * and downcast with slim. Tests cover validation of allowed_channels and its breakpoints, the
 * mapping and clamping of sizes, and a sliced model matching a plain WaveNet given only the
 * leading channels' weights. They also check that gated FiLM rows are sliced correctly and that a
 * requested size is only taken over by the next process call. The last test checks allocation-free
 * processing while another thread changes the size.
 */
#include "neural/slimmable_wavenet.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/neural/wavenet_test_support.h"
#include "tests/support/Signals.h"
#include "tests/support/AllocationCounter.h"

namespace
{
using neural::slimmable_wavenet::SlimmableWavenet;
using wavenet_test::json;

// Four channels, one layer of kernel size 2 with the layer 1x1, a one-channel head of kernel size 1:
// 70 weights.
json four_channel_array()
{
    json array = wavenet_test::layer_array(4, {2}, {1}, "Tanh");
    // A slimmable entry without kwargs takes the default allowed_channels list.
    array["slimmable"] = {{"method", "slice_channels_uniform"}};
    return array;
}

// Places the one array in a full WaveNet config.
json slimmable_config(const json& array) { return wavenet_test::wavenet_config(json::array({array})); }

// Seeded, so a given seed yields the same weights on every run.
std::vector<float> random_weights(std::size_t count, unsigned seed)
{
    return kez::test::uniformNoise(count, seed, -0.4f, 0.4f);
}

std::unique_ptr<neural::DSP> load(const json& config, const std::vector<float>& weights)
{
    // Builtin architectures are registered before each load so the loader can resolve "WaveNet";
    // these configs are expected to come back as a SlimmableWavenet.
    neural::register_builtin_architectures();
    return neural::get_dsp(wavenet_test::model_object("WaveNet", config, weights));
}

// Throws instead of dereferencing null, so a model of another type fails the test through an
// exception.
SlimmableWavenet& slim(std::unique_ptr<neural::DSP>& model)
{
    auto* slimmable = dynamic_cast<SlimmableWavenet*>(model.get());
    if (slimmable == nullptr)
        throw std::runtime_error("not a slimmable WaveNet");
    return *slimmable;
}

// An empty string means the load succeeded.
std::string load_failure(const json& config, const std::vector<float>& weights)
{
    try
    {
        load(config, weights);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

// A sine of 0.3 rad per sample with amplitude 0.8.
std::vector<double> signal(std::size_t length)
{
    std::vector<double> x(length);
    for (std::size_t t = 0; t < length; ++t)
        x[t] = std::sin(0.3 * static_cast<double>(t)) * 0.8;
    return x;
}

TEST(SlimmableWavenet, AllowedChannelListsBreakpointsAndRefusals)
{
    const auto weights = random_weights(70, 1);
    struct Case
    {
        const char* name;
        json allowed;
        std::vector<double> breakpoints;
        std::string error;
    };
    // Breakpoints split [0, 1] evenly among the allowed entries: four entries give 0.25, 0.5 and
    // 0.75, two give 0.5, and one gives none. Entries must be strictly ascending and positive and
    // must end at the array's channel count; a null inside the list fails as a JSON type error.
    const std::vector<Case> cases = {
        {"default list", nullptr, {0.25, 0.5, 0.75}, ""},
        {"explicit list", {2, 4}, {0.5}, ""},
        {"single number", 4, {}, ""},
        {"not sorted", {3, 2, 4}, {}, "SlimmableWavenet: allowed_channels must be sorted ascending"},
        {"repeated", {2, 2, 4}, {}, "SlimmableWavenet: allowed_channels must be sorted ascending"},
        {"short of the full count",
         {1, 2},
         {},
         "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array"},
        {"zero entry", {0, 4}, {}, "SlimmableWavenet: allowed_channels entries must be positive"},
        {"negative entry", {-2, 4}, {}, "SlimmableWavenet: allowed_channels entries must be positive"},
        {"explicit null", json::array({nullptr}), {}, "type must be number"},
    };
    for (const auto& c : cases)
    {
        json array = four_channel_array();
        // A null case leaves kwargs absent, so the default list applies.
        if (!c.allowed.is_null())
            array["slimmable"]["kwargs"] = {{"allowed_channels", c.allowed}};
        const json config = slimmable_config(array);
        if (!c.error.empty())
        {
            const std::string message = load_failure(config, weights);
            EXPECT_NE(message.find(c.error), std::string::npos) << c.name << ": " << message;
            continue;
        }
        auto model = load(config, weights);
        EXPECT_EQ(slim(model).GetSlimmableSizeBreakpoints(), c.breakpoints) << c.name;
    }

    json null_list = four_channel_array();
    // An explicit null list counts as no list, and with this as the only array the load is
    // refused.
    null_list["slimmable"]["kwargs"] = {{"allowed_channels", nullptr}};
    EXPECT_EQ(load_failure(slimmable_config(null_list), weights),
              "SlimmableWavenet: at least one layer array must have allowed_channels");

    json with_head = slimmable_config(four_channel_array());
    with_head["head"] = {{"channels", 1}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "ReLU"}};
    // A config with a head after the stack is refused, here given 73 weights.
    EXPECT_EQ(load_failure(with_head, random_weights(73, 1)), "SlimmableWavenet: post-stack head is not supported");

    const json wrapped = {{"model", slimmable_config(four_channel_array())}};
    // SlimmableWavenetConfig also accepts the config wrapped under a "model" key and creates the
    // model directly.
    auto model = neural::slimmable_wavenet::SlimmableWavenetConfig(wrapped, 48000.0).create(weights, 48000.0);
    EXPECT_EQ(slim(model).GetSlimmableSizeBreakpoints(), (std::vector<double>{0.25, 0.5, 0.75}));
}

TEST(SlimmableWavenet, SizesChooseChannelsAndOutOfRangeSizesAreClamped)
{
    json array = four_channel_array();
    array["channels"] = array["bottleneck"] = 8;
    array["slimmable"]["kwargs"] = {{"allowed_channels", {2, 4, 8}}};
    const auto weights = random_weights(wavenet_test::weight_count(slimmable_config(array)), 2);
    auto model = load(slimmable_config(array), weights);
    model->Reset(48000.0, 16);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // With three entries the breakpoints are 1/3 and 2/3, and a size picks the entry whose
    // interval holds it, a size on a breakpoint taking the upper one: 0.2 gives 2, exactly 1/3
    // gives 4. Sizes below 0 clamp to the first entry, sizes above 1 to the last, and NaN also
    // lands on the last.
    const std::vector<std::pair<double, int>> table = {
        {0.2, 2},  {1.0 / 3.0, 4}, {0.5, 4}, {2.0 / 3.0, 8}, {0.0, 2}, {-1.0, 2},
        {-inf, 2}, {1e300, 8},     {inf, 8}, {nan, 8},       {0.1, 2}, {1.0, 8},
    };
    std::vector<double> x(16, 0.1);
    std::vector<double> y(16);
    double* in = x.data();
    double* out = y.data();
    for (const auto& [size, channels] : table)
    {
        slim(model).SetSlimmableSize(size);
        // A requested size takes effect in process, so each row processes a block before reading
        // the active channels.
        model->process(&in, &out, 16);
        EXPECT_EQ(slim(model).GetActiveChannels(), std::vector<int>{channels}) << "size " << size;
    }
}

TEST(SlimmableWavenet, SlicedModelEqualsAWaveNetOfTheLeadingChannels)
{
    const auto full_weights = random_weights(70, 3);
    auto model = load(slimmable_config(four_channel_array()), full_weights);
    model->Reset(48000.0, 32);
    // Size 0.25 sits on the first default breakpoint and selects two of the four channels.
    slim(model).SetSlimmableSize(0.25);

    // The kept positions of the full stream for two channels, block by block: rechannel, convolution
    // weights and biases, input mixin, layer 1x1 weights and biases, head rechannel and bias, scale.
    const std::vector<std::size_t> kept = {0,  1,  4,  5,  6,  7,  12, 13, 14, 15, 36, 37,
                                           40, 41, 44, 45, 48, 49, 60, 61, 64, 65, 68, 69};
    // The 24 kept weights form a plain two-channel WaveNet of the same layout, built below without
    // the slimmable entry.
    std::vector<float> sliced;
    for (const std::size_t position : kept)
        sliced.push_back(full_weights[position]);
    json reference_array = four_channel_array();
    reference_array.erase("slimmable");
    reference_array["channels"] = reference_array["bottleneck"] = 2;
    // The reference is an ordinary WaveNet with two channels and a bottleneck of two, so matching
    // outputs show that slicing keeps exactly the leading channels' weights.
    auto reference = wavenet_test::build_general(slimmable_config(reference_array), sliced);
    reference->Reset(48000.0, 32);

    const auto input = signal(96);
    // Both run 96 samples in 32-sample blocks, so the kernel-size-2 history across block edges is
    // compared too.
    const auto expected = kez::test::processInBlocks(*reference, input, 32);
    const auto actual = kez::test::processInBlocks(*model, input, 32);
    EXPECT_EQ(slim(model).GetActiveChannels(), std::vector<int>{2});
    for (std::size_t t = 0; t < input.size(); ++t)
        ASSERT_NEAR(actual[t], expected[t], 1e-6) << "frame " << t;
}

// A gated layer of two channels (kernel size 1, layer 1x1 on) with one FiLM at the gated width, whose
// second channel is dead: every weight that reads or writes it is 0. Rows of every block come in parts
// of two (channels 0 and 1; a gated sum's signal and gate halves; a FiLM's scale and shift, each over
// both halves), so the odd rows are the dead channel's; so are the inputs from channel 1.
std::vector<float> dead_second_channel_weights(int film_rows, unsigned seed)
{
    struct Block
    {
        int rows;
        int inputs; // inputs past the first are channels of the layer
        bool bias;
    };
    const std::vector<Block> blocks = {
        {2, 1, false},        // rechannel from the input
        {4, 2, true},         // dilated convolution
        {4, 1, false},        // input mixin from the condition
        {2, 2, true},         // layer 1x1
        {film_rows, 1, true}, // FiLM from the condition
        {1, 2, true},         // head rechannel
    };
    const auto values = random_weights(200, seed);
    std::size_t next = 0;
    std::vector<float> weights;
    // Each block is rows x inputs weights written row by row, then one bias per row if it has
    // biases. A weight draws a random value only in an even row and from input 0, and a bias only
    // in an even row. With 4 FiLM rows this gives 2 + 12 + 4 + 6 + 8 + 3 + 1 = 36 weights; with 8
    // rows it gives 44.
    for (const Block& block : blocks)
    {
        for (int row = 0; row < block.rows; ++row)
            for (int input = 0; input < block.inputs; ++input)
                weights.push_back(row % 2 == 1 || input > 0 ? 0.0f : values[next++]);
        for (int row = 0; block.bias && row < block.rows; ++row)
            weights.push_back(row % 2 == 1 ? 0.0f : values[next++]);
    }
    weights.push_back(1.0f); // head scale
    return weights;
}

TEST(SlimmableWavenet, SlicedGatedFiLMsKeepTheSignalAndGateRowsOfEachHalf)
{
    const auto input = signal(64);
    // Each FiLM slot is tried with and without shift; the FiLM gets 4 rows without shift and 8
    // with it.
    for (const char* slot : {"conv_post_film", "input_mixin_post_film", "activation_pre_film"})
        for (const bool shift : {false, true})
        {
            const std::string name = std::string(slot) + (shift ? " with shift" : " without shift");
            json array = wavenet_test::layer_array(2, {1}, {1}, "Tanh");
            array["gating_mode"] = "gated";
            array[slot] = {{"active", true}, {"shift", shift}};
            array["slimmable"] = {{"method", "slice_channels_uniform"}};
            auto model = load(slimmable_config(array), dead_second_channel_weights(shift ? 8 : 4, 5));
            model->Reset(48000.0, 16);
            const auto full = kez::test::processInBlocks(*model, input, 16);
            // Size 0.0 selects one channel. Since the dead channel added nothing, the sliced
            // output matches the full one only when slicing keeps channel 0's row in each half and
            // in each scale or shift part.
            slim(model).SetSlimmableSize(0.0);
            const auto sliced = kez::test::processInBlocks(*model, input, 16);
            ASSERT_EQ(slim(model).GetActiveChannels(), std::vector<int>{1}) << name;
            for (std::size_t t = 0; t < input.size(); ++t)
                ASSERT_NEAR(sliced[t], full[t], 1e-6) << name << ", frame " << t;
        }
}

TEST(SlimmableWavenet, StagingKeepsTheRunningModelUntilANewSizeIsTakenOver)
{
    const auto weights = random_weights(70, 4);
    // Two identical models run the same 64 samples, so their histories match before the size
    // change.
    auto switched = load(slimmable_config(four_channel_array()), weights);
    auto untouched = load(slimmable_config(four_channel_array()), weights);
    switched->Reset(48000.0, 32);
    untouched->Reset(48000.0, 32);
    const auto input = signal(64);
    kez::test::processInBlocks(*switched, input, 32);
    kez::test::processInBlocks(*untouched, input, 32);

    // A smaller size and back before the next block: the running full model keeps its history.
    slim(switched).SetSlimmableSize(0.3);
    slim(switched).SetSlimmableSize(1.0);
    // Only the size set last before a block counts: going back to 1.0 leaves the running full
    // model and its history in place, and the outputs stay identical.
    EXPECT_EQ(kez::test::processInBlocks(*switched, input, 32), kez::test::processInBlocks(*untouched, input, 32));
    EXPECT_EQ(slim(switched).GetActiveChannels(), std::vector<int>{4});

    // An unsliceable request fails before anything is staged.
    json grouped = four_channel_array();
    grouped["condition_size"] = 2;
    grouped["input_size"] = 2;
    grouped["conv_pre_film"] = {{"active", true}, {"shift", false}, {"groups", 2}};
    json config = slimmable_config(grouped);
    config["in_channels"] = 2;
    // This grouped-FiLM config loads and runs; only the size request is refused, with this
    // message.
    auto refused = load(config, random_weights(wavenet_test::weight_count(config), 5));
    try
    {
        slim(refused).SetSlimmableSize(0.5);
        FAIL() << "a grouped FiLM was sliced";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "SlimmableWavenet: grouped FiLM not supported");
    }
    json long_head = four_channel_array();
    long_head["head"]["kernel_size"] = 4;
    auto unsliceable =
        load(slimmable_config(long_head), random_weights(wavenet_test::weight_count(slimmable_config(long_head)), 6));
    // A head of kernel size 4 also makes the size request throw.
    EXPECT_THROW(slim(unsliceable).SetSlimmableSize(0.5), std::runtime_error);
    std::vector<double> x(8, 0.2);
    std::vector<double> y(8);
    double* in = x.data();
    double* out = y.data();
    unsliceable->Reset(48000.0, 8);
    unsliceable->process(&in, &out, 8);
    // After the refused request the model still processes with all four channels, so nothing was
    // staged.
    EXPECT_EQ(slim(unsliceable).GetActiveChannels(), std::vector<int>{4});
}

TEST(SlimmableWavenet, ProcessAllocatesNothingAndSurvivesConcurrentSizeChanges)
{
    auto model = load(slimmable_config(four_channel_array()), random_weights(70, 7));
    model->Reset(48000.0, 32);
    std::vector<double> x(32, 0.25);
    std::vector<double> y(32);
    double* in = x.data();
    double* out = y.data();
    // The first block runs outside the counter; only the second is checked.
    model->process(&in, &out, 32);
    {
        kez::test::AllocationCounter counter;
        model->process(&in, &out, 32);
        EXPECT_EQ(counter.count(), 0u);
        EXPECT_EQ(counter.deallocations(), 0u);
    }

    std::atomic<bool> done{false};
    // Sizes 0, 0.25, 0.5 and 0.75 cycle ten times, reaching each of the four default entries,
    // while this thread keeps processing; every output sample must stay finite.
    std::thread sizer(
        [&]
        {
            for (int i = 0; i < 40; ++i)
                slim(model).SetSlimmableSize((i % 4) / 4.0);
            done = true;
        });
    while (!done)
    {
        model->process(&in, &out, 32);
        for (const double value : y)
            ASSERT_TRUE(std::isfinite(value));
    }
    sizer.join();
    // Asking for 1.0 and processing one more block restores all four channels after the concurrent
    // changes.
    slim(model).SetSlimmableSize(1.0);
    model->process(&in, &out, 32);
    EXPECT_EQ(slim(model).GetActiveChannels(), std::vector<int>{4});
}
} // namespace
