/*
 * Tests building the general WaveNet from JSON and weights, mostly through
 * wavenet_test::build_failure, which yields the error text or an empty string. single_array gives
 * two layers of kernel 2 with dilations 1 and 2. linear_condition builds a bias-free Linear
 * condition model whose weights are all 1. The tests cover exact weight counts and both mismatch
 * messages, refusals of inconsistent shapes through JSON and through the constructor, and the
 * prewarm count and head scale read from the stream.
 */
#include "neural/wavenet.h"

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/neural/wavenet_test_support.h"
#include "tests/support/Signals.h"

namespace
{
using neural::wavenet::WaveNet;
using wavenet_test::json;

json single_array(int channels)
{
    return wavenet_test::wavenet_config(json::array({wavenet_test::layer_array(channels, {2, 2}, {1, 2})}));
}

json linear_condition(int in_channels, int out_channels)
{
    json config = {
        {"receptive_field", 1}, {"bias", false}, {"in_channels", in_channels}, {"out_channels", out_channels}};
    // in x out weights, one per input-output pair, each set to 1.
    return wavenet_test::model_object("Linear", config,
                                      std::vector<float>(static_cast<std::size_t>(in_channels * out_channels), 1.0f));
}

TEST(WaveNetConstruction, WeightCountsAndMismatchMessages)
{
    // One layer of kernel 1 on two channels, gated, with a shifting FiLM after the convolution.
    json gated = wavenet_test::wavenet_config(json::array({wavenet_test::layer_array(2, {1}, {1})}));
    gated["layers"][0]["gating_mode"] = "gated";
    gated["layers"][0]["conv_post_film"] = {{"active", true}, {"shift", true}};
    json post_head = single_array(1);
    // A post-stack head of two convolutions, kernel 3 then kernel 1, on four channels.
    post_head["head"] = {{"channels", 4}, {"out_channels", 1}, {"kernel_sizes", {3, 1}}, {"activation", "ReLU"}};
    struct Case
    {
        const char* name;
        json config;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"factory shape, 8 channels", wavenet_test::factory_config(8), 12146},
        {"factory shape, 3 channels", wavenet_test::factory_config(3), 1871},
        // rechannel 1; per layer conv 2 + bias 1, mixin 1, layer1x1 1 + 1; head 1 + 1; scale 1
        {"one channel, two layers", single_array(1), 16},
        // rechannel 2; conv 4x2 + 4; mixin 4; layer1x1 4 + 2; FiLM of 8 rows 8 + 8; head 2 + 1; scale 1
        {"gated with a shifting FiLM", gated, 44},
        // the array's 16, less the scale; head convolutions 4 x 3 + 4 and 1 x 4 + 1; scale 1
        {"post-stack head", post_head, 37},
    };
    for (const auto& c : cases)
    {
        // The exact count must build with no error text.
        const std::string exact = wavenet_test::build_failure(c.config, std::vector<float>(c.count, 0.1f));
        EXPECT_EQ(exact, "") << c.name;
        // One extra weight reports both the assigned count and the provided count.
        EXPECT_EQ(wavenet_test::build_failure(c.config, std::vector<float>(c.count + 1, 0.1f)),
                  "Weight mismatch: assigned " + std::to_string(c.count) + " weights, but " +
                      std::to_string(c.count + 1) + " were provided.")
            << c.name;
        // One weight short reports only the provided count.
        EXPECT_EQ(wavenet_test::build_failure(c.config, std::vector<float>(c.count - 1, 0.1f)),
                  "Weight mismatch: provided " + std::to_string(c.count - 1) + " weights, but the model expects more.")
            << c.name;
    }
    // An empty stream is refused the same way.
    EXPECT_EQ(wavenet_test::build_failure(single_array(1), {}),
              "Weight mismatch: provided 0 weights, but the model expects more.");
}

TEST(WaveNetConstruction, RefusesInconsistentModels)
{
    struct Case
    {
        const char* name;
        std::function<void(json&)> mutate;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"condition model of another input width",
         [](json& c)
         {
             c["in_channels"] = 2;
             c["condition_dsp"] = linear_condition(1, 1);
         },
         "input channels of WaveNet (2) don't match input channels of condition DSP (1!\n"},
        {"condition width differs from the condition model's output",
         [](json& c)
         {
             c["condition_dsp"] = linear_condition(1, 1);
             c["layers"][0]["condition_size"] = 2;
         },
         "condition_size of layer 0 (2) doesn't match output channels of condition DSP (1!\n"},
        {"post-stack head kernel size 0",
         [](json& c) {
             c["head"] = {{"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {0}}, {"activation", "ReLU"}};
         },
         "WaveNet Head: kernel_sizes entries must be >= 1"},
        {"second array's channels differ from the first's head size",
         [](json& c)
         {
             // A two-channel second array placed after a first array whose head size is 1.
             json second = wavenet_test::layer_array(2, {1}, {1});
             second["input_size"] = 2;
             c["layers"].push_back(second);
         },
         "channels of layer 1 (2) doesn't match head_size of preceding layer (1!\n"},
        {"no layer 1x1 and a narrower bottleneck",
         [](json& c)
         {
             c["layers"][0]["channels"] = 8;
             c["layers"][0]["bottleneck"] = 4;
             c["layers"][0]["layer1x1"] = {{"active", false}, {"groups", 1}};
         },
         "When layer1x1.active is false, bottleneck (4) must equal channels (8)"},
        {"head 1x1 FiLM without a head 1x1",
         [](json& c) {
             c["layers"][0]["head1x1_post_film"] = {{"active", true}};
         },
         "Do not use post-head 1x1 FiLM if there is no head 1x1"},
        {"first array's input width differs from the model's", [](json& c) { c["layers"][0]["input_size"] = 2; },
         "input_size of layer 0 (2) doesn't match input channels of WaveNet (1)"},
        {"condition width differs from the input without a condition model",
         [](json& c) { c["layers"][0]["condition_size"] = 3; },
         "condition_size of layer 0 (3) doesn't match input channels of WaveNet (1)"},
        {"second array's input width differs from the first's channels",
         [](json& c) { c["layers"].push_back(wavenet_test::layer_array(1, {1}, {1})); },
         "input_size of layer 1 (1) doesn't match channels of preceding layer (2)"},
        {"second array's head accumulator differs from the first's head size",
         [](json& c)
         {
             c["layers"][0]["head"]["out_channels"] = 2;
             json second = wavenet_test::layer_array(2, {1}, {1});
             second["input_size"] = 2;
             second["bottleneck"] = 1;
             c["layers"].push_back(second);
         },
         "head input size of layer 1 (1) doesn't match head_size of preceding layer (2)"},
        {"negative dilation",
         [](json& c) {
             c["layers"][0]["dilations"] = {1, -2};
         },
         "must be positive"},
    };
    for (const auto& c : cases)
    {
        json config = single_array(2);
        c.mutate(config);
        // The same 100000-weight stream serves every case, and the expected consistency message
        // must come out rather than a weight mismatch.
        const std::string message = wavenet_test::build_failure(config, std::vector<float>(100000, 0.0f));
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    }
}

TEST(WaveNetConstruction, DirectConstructorRefusals)
{
    // Layer arrays parsed from JSON are fed to the constructor directly.
    const auto params = neural::wavenet::parse_config_json(single_array(1), 48000.0).layer_arrays;
    neural::wavenet::HeadParams head;
    head.in_channels = 1;
    head.channels = 1;
    head.out_channels = 1;
    head.kernel_sizes = {1};
    // Returns the exception text, or an empty string if construction succeeds.
    const auto failure = [](const std::function<void()>& build) -> std::string
    {
        try
        {
            build();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(failure([] { WaveNet(1, {}, 1.0f, false, std::nullopt, {}, nullptr, 48000.0); }),
              "WaveNet requires at least one layer array");
    EXPECT_EQ(failure([&] { WaveNet(1, params, 1.0f, true, std::nullopt, {}, nullptr, 48000.0); }),
              "WaveNet: with_head is true but head configuration is missing");
    EXPECT_EQ(failure([&] { WaveNet(1, params, 1.0f, false, head, {}, nullptr, 48000.0); }),
              "WaveNet: head configuration provided but with_head is false");
    // A head sized 2 against the last array's head size of 1.
    head.in_channels = 2;
    EXPECT_EQ(failure([&] { WaveNet(1, params, 1.0f, true, head, {}, nullptr, 48000.0); }),
              "WaveNet head in_channels (2) must match last layer array head_size (1)");
}

TEST(WaveNetConstruction, PrewarmCountAndHeadScaleFromTheStream)
{
    std::vector<float> weights = kez::test::uniformNoise<float>(12146, 1, -0.3f, 0.3f);
    // The last weight is the head scale, set to 0.5 here.
    weights.back() = 0.5f;
    auto model = wavenet_test::build_general(wavenet_test::factory_config(8), weights);
    // Prewarm count for the factory shape at 8 channels.
    EXPECT_EQ(model->GetPrewarmSamples(), 6347);

    // The configured head scale (0.02) is replaced by the last weight: doubling it doubles the output.
    weights.back() = 1.0f;
    auto doubled = wavenet_test::build_general(wavenet_test::factory_config(8), weights);
    model->Reset(48000.0, 64);
    doubled->Reset(48000.0, 64);
    std::vector<double> input(64);
    // After the division below this is a ramp from -32/64 = -0.5 up to 31/64 = 0.484375.
    std::iota(input.begin(), input.end(), -32.0);
    for (auto& x : input)
        x /= 64.0;
    // Both models get the same reset and the same input, and only the scale weight differs, so
    // every output must double within 1e-6.
    const auto base = kez::test::processInBlocks(*model, input, 64);
    const auto twice = kez::test::processInBlocks(*doubled, input, 64);
    for (std::size_t t = 0; t < input.size(); ++t)
        EXPECT_NEAR(twice[t], 2.0 * base[t], 1e-6);

    json post_head = single_array(1);
    post_head["head"] = {{"channels", 4}, {"out_channels", 1}, {"kernel_sizes", {3, 1}}, {"activation", "ReLU"}};
    // 1 + (1 + 2) per layer span + head rechannel 0 + post-stack head 2
    EXPECT_EQ(wavenet_test::build_general(post_head, std::vector<float>(37))->GetPrewarmSamples(), 6);
    json conditioned = single_array(1);
    conditioned["condition_dsp"] = linear_condition(1, 1);
    // The condition model's own count (0 for a filter of one tap) replaces the leading 1.
    EXPECT_EQ(wavenet_test::build_general(conditioned, std::vector<float>(16))->GetPrewarmSamples(), 3);
}
} // namespace
