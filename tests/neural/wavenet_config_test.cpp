/*
 * Tests parse_config_json, which turns WaveNet JSON into per-layer-array parameter records.
 * small_config builds a two-channel array of four layers. Each test copies it and edits keys, then
 * reads back either the parsed fields or, through parse_failure, the text of the exception. Checks
 * cover the factory shape's defaults, the error text for missing, mismatched or malformed keys,
 * how gating keys set modes and secondary activations, and the readings of FiLM, the legacy head
 * and integers.
 */
#include "neural/wavenet_config.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/neural/wavenet_test_support.h"

namespace
{
using neural::activations::ActivationType;
using neural::wavenet::GatingMode;
using neural::wavenet::parse_config_json;
using wavenet_test::json;

json small_config()
{
    // Four layers of kernel size 2 with dilations 1, 2, 4 and 8; the error cases below quote that
    // count of 4.
    json array = wavenet_test::layer_array(2, {2, 2, 2, 2}, {1, 2, 4, 8});
    return wavenet_test::wavenet_config(json::array({array}));
}

// Returns the exception text, or an empty string when parsing succeeds. No expected message below
// is empty, so a parse that succeeds fails its case.
std::string parse_failure(const json& config, double sample_rate = 48000.0)
{
    try
    {
        parse_config_json(config, sample_rate);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

TEST(WaveNetConfig, FactoryShapeReadsIntoPlainRecords)
{
    const auto config = parse_config_json(wavenet_test::factory_config(8), 48000.0);
    ASSERT_EQ(config.layer_arrays.size(), 1u);
    const auto& array = config.layer_arrays[0];
    EXPECT_EQ(array.input_size, 1);
    EXPECT_EQ(array.condition_size, 1);
    EXPECT_EQ(array.head_size, 1);
    EXPECT_EQ(array.head_kernel_size, 16);
    EXPECT_TRUE(array.head_bias);
    EXPECT_EQ(array.channels, 8);
    EXPECT_EQ(array.bottleneck, 8);
    EXPECT_EQ(array.kernel_sizes.size(), 23u);
    EXPECT_EQ(array.dilations[15], 13);
    EXPECT_EQ(array.activation_configs[0].type, ActivationType::LeakyReLU);
    // No layer is gated, yet each layer still carries a secondary activation, which is checked to
    // be Tanh at the last layer.
    EXPECT_EQ(array.gating_modes, std::vector<GatingMode>(23, GatingMode::NONE));
    EXPECT_EQ(array.secondary_activation_configs[22].type, ActivationType::Tanh);
    EXPECT_TRUE(array.layer1x1.active);
    EXPECT_FALSE(array.head1x1.active);
    EXPECT_FALSE(array.conv_pre_film.active);
    // An inactive FiLM still reports shift as true.
    EXPECT_TRUE(array.conv_pre_film.shift);
    EXPECT_FALSE(config.with_head);
    EXPECT_FALSE(config.head_params.has_value());
    EXPECT_EQ(config.in_channels, 1);
    EXPECT_FLOAT_EQ(config.head_scale, 0.02f);
    EXPECT_EQ(config.condition_dsp, nullptr);
}

TEST(WaveNetConfig, RefusesInconsistentOrIncompleteConfigurations)
{
    struct Case
    {
        const char* name;
        std::function<void(json&)> mutate;
        std::string expected;
    };
    // Messages are matched as substrings, so errors from the JSON library, such as key not found
    // or type mismatches, need only their distinctive part.
    const std::vector<Case> cases = {
        {"no layer arrays", [](json& c) { c["layers"] = json::array(); },
         "WaveNet config requires at least one layer array"},
        {"layers missing", [](json& c) { c.erase("layers"); }, "key 'layers' not found"},
        {"head_scale missing", [](json& c) { c.erase("head_scale"); }, "key 'head_scale' not found"},
        {"empty layer array", [](json& c) { c["layers"][0] = json::object(); }, "type must be number, but is null"},
        {"both kernel keys", [](json& c) { c["layers"][0]["kernel_size"] = 3; },
         "Layer array 0: only one of kernel_size (int) or kernel_sizes (array) may be provided"},
        {"no kernel key", [](json& c) { c["layers"][0].erase("kernel_sizes"); },
         "Layer array 0: either kernel_size (int) or kernel_sizes (array) must be provided"},
        {"kernel list too short",
         [](json& c) {
             c["layers"][0]["kernel_sizes"] = {2, 2};
         },
         "Layer array 0: kernel_sizes array size (2) must match dilations size (4)"},
        {"activation list too long",
         [](json& c) { c["layers"][0]["activation"] = std::vector<std::string>(5, "ReLU"); },
         "Layer array 0: activation array size (5) must match dilations size (4)"},
        {"gating name in capitals", [](json& c) { c["layers"][0]["gating_mode"] = "Gated"; },
         "Invalid gating_mode: Gated"},
        {"secondary list shorter than a gated entry",
         [](json& c)
         {
             // Only the fourth layer is gated, yet a two-entry secondary list is refused; it must
             // reach the length of the layer list.
             c["layers"][0]["gating_mode"] = {"none", "none", "none", "blended"};
             c["layers"][0]["secondary_activation"] = {"ReLU", "ReLU"};
         },
         "Layer array 0: secondary_activation array size must be at least 4"},
        {"gating list too short",
         [](json& c) {
             c["layers"][0]["gating_mode"] = {"none", "gated"};
         },
         "Layer array 0: gating_mode array size (2) must match dilations size (4)"},
        {"FiLM null", [](json& c) { c["layers"][0]["conv_pre_film"] = nullptr; }, "cannot use value() with null"},
        {"layer1x1 FiLM without layer1x1",
         [](json& c)
         {
             // With layer1x1 inactive, an active post-1x1 FiLM is refused.
             c["layers"][0]["layer1x1"] = {{"active", false}, {"groups", 1}};
             c["layers"][0]["layer1x1_post_film"] = {{"active", true}};
         },
         "Layer array 0: layer1x1_post_film cannot be active when layer1x1.active is false"},
        {"layer1x1 without active",
         [](json& c) {
             c["layers"][0]["layer1x1"] = {{"groups", 1}};
         },
         "key 'active' not found"},
        {"layer1x1 null", [](json& c) { c["layers"][0]["layer1x1"] = nullptr; },
         "cannot use operator[] with a string argument with null"},
        {"head1x1 without out_channels",
         [](json& c) {
             // An active head1x1 must name its out_channels.
             c["layers"][0]["head1x1"] = {{"active", true}, {"groups", 1}};
         },
         "key 'out_channels' not found"},
        {"head not an object", [](json& c) { c["layers"][0]["head"] = 5; },
         "Layer array 0: 'head' must be a JSON object"},
        {"head kernel size 0", [](json& c) { c["layers"][0]["head"]["kernel_size"] = 0; },
         "Layer array 0: head.kernel_size must be >= 1"},
        {"head without bias", [](json& c) { c["layers"][0]["head"].erase("bias"); }, "key 'bias' not found"},
        {"no head at all", [](json& c) { c["layers"][0].erase("head"); },
         "Layer array 0: expected 'head' object with out_channels, kernel_size, and bias, or legacy 'head_size' and "
         "'head_bias'"},
        {"no dilations",
         [](json& c)
         {
             // Without dilations the parse fails on reading the missing array, even though a valid
             // kernel_size is given.
             c["layers"][0].erase("dilations");
             c["layers"][0].erase("kernel_sizes");
             c["layers"][0]["kernel_size"] = 3;
         },
         "type must be array, but is null"},
        {"empty lists",
         [](json& c)
         {
             // Empty dilation and kernel lists match in size but are still refused.
             c["layers"][0]["dilations"] = json::array();
             c["layers"][0]["kernel_sizes"] = json::array();
         },
         "LayerArrayParams: kernel_sizes must not be empty"},
        {"post-stack head of the wrong width",
         [](json& c)
         {
             // The post-stack head must take as many channels as the last array's head size, which
             // is 1 here.
             c["head"] = {{"in_channels", 4},
                          {"channels", 2},
                          {"out_channels", 1},
                          {"kernel_sizes", {1}},
                          {"activation", "ReLU"}};
         },
         "WaveNet config: head.in_channels (4) must equal last layer's head_size (1)"},
        {"post-stack head without kernels",
         [](json& c) {
             c["head"] = {
                 {"channels", 2}, {"out_channels", 1}, {"kernel_sizes", json::array()}, {"activation", "ReLU"}};
         },
         "WaveNet config: head.kernel_sizes must be non-empty"},
        {"condition model without a rate",
         [](json& c)
         {
             c["condition_dsp"] =
                 wavenet_test::model_object("Linear", {{"receptive_field", 1}, {"bias", false}}, {1.0f});
             // Without its sample_rate key the condition model reports -1, which does not match
             // 48000.
             c["condition_dsp"].erase("sample_rate");
         },
         "Condition DSP expected sample rate (-1) doesn't match WaveNet expected sample rate (48000!\n"},
    };
    // Called before the loop because the condition_dsp case builds a Linear model by name.
    neural::register_builtin_architectures();
    for (const auto& c : cases)
    {
        // Each case mutates its own copy of the base config.
        json config = small_config();
        c.mutate(config);
        const std::string message = parse_failure(config);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    }
}

TEST(WaveNetConfig, GatingKeysGiveModesAndSecondaryActivations)
{
    struct Case
    {
        const char* name;
        json keys;
        GatingMode mode;
        ActivationType secondary;
    };
    // The boolean gated flag gives a Sigmoid secondary even when secondary_activation says ReLU.
    // The blended mode takes the named activation, and the none mode keeps the Tanh default.
    const std::vector<Case> cases = {
        {"no gating keys", json::object(), GatingMode::NONE, ActivationType::Tanh},
        {"gated flag", {{"gated", true}, {"secondary_activation", "ReLU"}}, GatingMode::GATED, ActivationType::Sigmoid},
        {"gated name, default secondary", {{"gating_mode", "gated"}}, GatingMode::GATED, ActivationType::Sigmoid},
        {"blended with secondary",
         {{"gating_mode", "blended"}, {"secondary_activation", "ReLU"}},
         GatingMode::BLENDED,
         ActivationType::ReLU},
        {"none keeps the placeholder",
         {{"gating_mode", "none"}, {"secondary_activation", "ReLU"}},
         GatingMode::NONE,
         ActivationType::Tanh},
    };
    for (const auto& c : cases)
    {
        json config = small_config();
        // update merges the keys into the first layer array, overwriting any existing key of the
        // same name.
        config["layers"][0].update(c.keys);
        const auto array = parse_config_json(config, 48000.0).layer_arrays.at(0);
        EXPECT_EQ(array.gating_modes, std::vector<GatingMode>(4, c.mode)) << c.name;
        EXPECT_EQ(array.secondary_activation_configs[3].type, c.secondary) << c.name;
    }

    json mixed = small_config();
    mixed["layers"][0]["gating_mode"] = {"none", "none", "none", "blended"};
    // A single secondary name is applied only to the gated layer; the ungated first layer keeps
    // Tanh.
    mixed["layers"][0]["secondary_activation"] = "ReLU";
    const auto array = parse_config_json(mixed, 48000.0).layer_arrays.at(0);
    EXPECT_EQ(array.gating_modes[3], GatingMode::BLENDED);
    EXPECT_EQ(array.secondary_activation_configs[3].type, ActivationType::ReLU);
    EXPECT_EQ(array.secondary_activation_configs[0].type, ActivationType::Tanh);
}

TEST(WaveNetConfig, FilmLegacyHeadAndIntegerReads)
{
    json config = small_config();
    auto& array = config["layers"][0];
    // false turns the FiLM off, while an empty object turns it on with shift true and one group.
    array["conv_pre_film"] = false;
    array["conv_post_film"] = json::object();
    array["activation_post_film"] = {{"active", true}, {"shift", false}, {"groups", 2}};
    array.erase("head");
    // The legacy head_size and head_bias keys stand in for the head object and give a head kernel
    // size of 1.
    array["head_size"] = 4;
    array["head_bias"] = false;
    // Integer reads truncate 6.9 to 6 and read true as 1.
    array["kernel_sizes"] = {6.9, true, 2, 2};
    const auto params = parse_config_json(config, 48000.0).layer_arrays.at(0);
    EXPECT_FALSE(params.conv_pre_film.active);
    EXPECT_TRUE(params.conv_post_film.active);
    EXPECT_TRUE(params.conv_post_film.shift);
    EXPECT_EQ(params.conv_post_film.groups, 1);
    EXPECT_TRUE(params.activation_post_film.active);
    EXPECT_FALSE(params.activation_post_film.shift);
    EXPECT_EQ(params.activation_post_film.groups, 2);
    EXPECT_EQ(params.head_size, 4);
    EXPECT_EQ(params.head_kernel_size, 1);
    EXPECT_FALSE(params.head_bias);
    EXPECT_EQ(params.kernel_sizes, (std::vector<int>{6, 1, 2, 2}));
}
} // namespace
