/*
 * Tests how create_config sorts WaveNet configurations into the fast A2 config, the slimmable
 * config, the general WaveNet config, or an exception. Each case applies one mutation to a fresh
 * factory configuration and classifies the parsed result by its dynamic type. The other tests
 * check two things about is_a2_shape: it writes the channel count only on a match, and it rejects
 * a two-array configuration before reading anything else. They also check that
 * create_a2_fast_config refuses any other shape, and that the one "WaveNet" architecture name
 * loads either the fast or the general implementation.
 */
#include "neural/wavenet_parser.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "neural/slimmable_wavenet.h"
#include "neural/wavenet_a2_fast.h"
#include "neural/wavenet.h"
#include "neural/wavenet_config.h"
#include "tests/neural/wavenet_test_support.h"

namespace
{
using neural::wavenet::create_config;
using neural::wavenet::a2_fast::is_a2_shape;
using wavenet_test::json;

// The four outcomes that branch_of can tell apart.
enum class Branch
{
    Fast,
    General,
    Slimmable,
    Throws
};

// Classifies a configuration by the dynamic type of what create_config returns; any std::exception
// counts as Throws. A result that is neither fast nor slimmable must be a WaveNetConfig: otherwise
// EXPECT_NE records a failure, but General is still returned.
Branch branch_of(const json& config)
{
    std::unique_ptr<neural::ModelConfig> parsed;
    try
    {
        // Every case is parsed at a fixed 48000 Hz sample rate.
        parsed = create_config(config, 48000.0);
    }
    catch (const std::exception&)
    {
        return Branch::Throws;
    }
    if (dynamic_cast<neural::wavenet::a2_fast::A2FastConfig*>(parsed.get()) != nullptr)
        return Branch::Fast;
    if (dynamic_cast<neural::slimmable_wavenet::SlimmableWavenetConfig*>(parsed.get()) != nullptr)
        return Branch::Slimmable;
    EXPECT_NE(dynamic_cast<neural::wavenet::WaveNetConfig*>(parsed.get()), nullptr);
    return Branch::General;
}

// Returns a reference into the first layer array, so mutators edit the configuration in place;
// non-const operator[] on json creates a key that is absent.
json& array_of(json& config) { return config["layers"][0]; }

TEST(WaveNetParser, ShapeTestSendsEachMutationDownItsBranch)
{
    // One mutation: its name is streamed into the failure message, and mutate is applied to a
    // fresh factory configuration before branch_of runs.
    struct Case
    {
        const char* name;
        std::function<void(json&)> mutate;
        Branch branch;
    };
    // Builds a mutator that sets conv_post_film to a captured copy of value, so the lambda does
    // not depend on the argument's lifetime.
    const auto film = [](const json& value) { return [value](json& c) { array_of(c)["conv_post_film"] = value; }; };
    // The first ten cases stay on the fast path: numeric spellings, absent or null optional keys,
    // and a plain head1x1 value. The rest either leave the A2 shape and go to the general parser,
    // or hold values that parsing rejects.
    const std::vector<Case> cases = {
        {"factory shape", [](json&) {}, Branch::Fast},
        {"in_channels 1", [](json& c) { c["in_channels"] = 1; }, Branch::Fast},
        {"in_channels 1.5 truncates", [](json& c) { c["in_channels"] = 1.5; }, Branch::Fast},
        {"channels 8.0", [](json& c) { array_of(c)["channels"] = 8.0; }, Branch::Fast},
        {"gating_mode absent", [](json& c) { array_of(c).erase("gating_mode"); }, Branch::Fast},
        {"gating_mode null", [](json& c) { array_of(c)["gating_mode"] = nullptr; }, Branch::Fast},
        {"FiLM absent", [](json& c) { array_of(c).erase("conv_post_film"); }, Branch::Fast},
        {"FiLM false", film(false), Branch::Fast},
        {"FiLM null", film(nullptr), Branch::Fast},
        {"head1x1 true", [](json& c) { array_of(c)["head1x1"] = true; }, Branch::Fast},
        {"condition model",
         [](json& c) {
             // Any condition model takes the configuration off the fast path, even a one-weight
             // Linear.
             c["condition_dsp"] =
                 wavenet_test::model_object("Linear", {{"receptive_field", 1}, {"bias", false}}, {1.0f});
         },
         Branch::General},
        {"four channels", [](json& c) { array_of(c)["channels"] = array_of(c)["bottleneck"] = 4; }, Branch::General},
        {"bottleneck differs", [](json& c) { array_of(c)["bottleneck"] = 3; }, Branch::General},
        {"bottleneck absent", [](json& c) { array_of(c).erase("bottleneck"); }, Branch::General},
        {"kernel sizes as floats", [](json& c) { array_of(c)["kernel_sizes"][0] = 6.0; }, Branch::General},
        {"22 kernel sizes", [](json& c) { array_of(c)["kernel_sizes"].erase(22); }, Branch::Throws},
        {"a dilation differs", [](json& c) { array_of(c)["dilations"][15] = 14; }, Branch::General},
        {"in_channels 2", [](json& c) { c["in_channels"] = 2; }, Branch::General},
        {"head_scale absent", [](json& c) { c.erase("head_scale"); }, Branch::Throws},
        {"top-level head", [](json& c) { c["head"] = json::object(); }, Branch::Throws},
        {"activation as a string", [](json& c) { array_of(c)["activation"][3] = "LeakyReLU"; }, Branch::General},
        {"slope 0.02", [](json& c) { array_of(c)["activation"][3]["negative_slope"] = 0.02; }, Branch::General},
        {"slope absent", [](json& c) { array_of(c)["activation"][3].erase("negative_slope"); }, Branch::General},
        {"gating as one string", [](json& c) { array_of(c)["gating_mode"] = "none"; }, Branch::General},
        {"one gated layer",
         [](json& c)
         {
             // One layer out of the 23 switched to gated, together with its secondary activation,
             // is enough to leave the fast path.
             array_of(c)["gating_mode"][5] = "gated";
             array_of(c)["secondary_activation"][5] = "Sigmoid";
         },
         Branch::General},
        {"secondary activation set", [](json& c) { array_of(c)["secondary_activation"][0] = "ReLU"; }, Branch::General},
        {"FiLM true", film(true), Branch::Throws},
        {"FiLM active", film({{"active", true}}), Branch::General},
        {"FiLM a number", film(3), Branch::Throws},
        {"head 1x1 active", [](json& c) { array_of(c)["head1x1"]["active"] = true; }, Branch::General},
        {"layer 1x1 absent", [](json& c) { array_of(c).erase("layer1x1"); }, Branch::General},
        {"head kernel 8", [](json& c) { array_of(c)["head"]["kernel_size"] = 8; }, Branch::General},
        {"grouped input", [](json& c) { array_of(c)["groups_input"] = 2; }, Branch::General},
        {"slimmable without method", [](json& c) { array_of(c)["slimmable"] = json::object(); }, Branch::General},
        {"slimmable true", [](json& c) { array_of(c)["slimmable"] = true; }, Branch::General},
        {"slimmable slicing",
         [](json& c) {
             // Only the slice_channels_uniform method routes to the slimmable config; an empty
             // object or true stays general, and an unknown method throws.
             array_of(c)["slimmable"] = {{"method", "slice_channels_uniform"}};
         },
         Branch::Slimmable},
        {"unknown slimming method",
         [](json& c) {
             array_of(c)["slimmable"] = {{"method", "prune"}};
         },
         Branch::Throws},
        {"input_size as a string", [](json& c) { array_of(c)["input_size"] = "1"; }, Branch::Throws},
        {"in_channels null", [](json& c) { c["in_channels"] = nullptr; }, Branch::Throws},
    };
    // Registration happens once, before the loop, and covers all the cases.
    neural::register_builtin_architectures();
    for (const auto& c : cases)
    {
        // A fresh 8-channel factory configuration per case keeps mutations from accumulating.
        json config = wavenet_test::factory_config(8);
        c.mutate(config);
        EXPECT_EQ(branch_of(config), c.branch) << c.name;
    }

    // The second array's input_size is a string, which would throw if it were read, so a false
    // result shows that the array count alone decides the result; nullptr is passed as the
    // out-parameter.
    json two_arrays = wavenet_test::factory_config(3);
    two_arrays["layers"].push_back(two_arrays["layers"][0]);
    two_arrays["layers"][1]["input_size"] = "unread";
    EXPECT_FALSE(is_a2_shape(two_arrays, nullptr)) << "two arrays fail before anything else is read";
}

TEST(WaveNetParser, ShapeTestReportsTheChannelCount)
{
    // Both channel counts match the shape, and found receives the count.
    for (const int channels : {3, 8})
    {
        int found = 0;
        EXPECT_TRUE(is_a2_shape(wavenet_test::factory_config(channels), &found));
        EXPECT_EQ(found, channels);
    }
    // The -1 sentinel shows that the out-parameter is not written on a mismatch.
    int untouched = -1;
    json other = wavenet_test::factory_config(8);
    other["in_channels"] = 2;
    EXPECT_FALSE(is_a2_shape(other, &untouched));
    EXPECT_EQ(untouched, -1);
    // Calling the fast factory directly on a non-A2 configuration must throw runtime_error with
    // exactly this message; FAIL records a call that returned.
    try
    {
        neural::wavenet::a2_fast::create_a2_fast_config(other);
        FAIL() << "a configuration of another shape reached the fast path";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "create_a2_fast_config: config does not match A2 shape");
    }
}

TEST(WaveNetParser, RegisteredArchitectureLoadsBothImplementationsOfOneFile)
{
    neural::register_builtin_architectures();
    // One constant stream of 12146 weights is handed to both models; the Linear condition model
    // carries its own weights inside its own model object.
    std::vector<float> weights(12146, 0.01f);
    auto fast = neural::get_dsp(wavenet_test::model_object("WaveNet", wavenet_test::factory_config(8), weights));
    // The factory shape loads through the fast implementation, identified here by its prewarm
    // sample count.
    EXPECT_EQ(fast->GetPrewarmSamples(), 6346);

    json conditioned = wavenet_test::factory_config(8);
    conditioned["condition_dsp"] =
        wavenet_test::model_object("Linear", {{"receptive_field", 1}, {"bias", false}}, {1.0f});
    auto general = neural::get_dsp(wavenet_test::model_object("WaveNet", conditioned, weights));
    // Adding a condition model to the same file makes the same architecture name load the general
    // WaveNet.
    EXPECT_NE(dynamic_cast<neural::wavenet::WaveNet*>(general.get()), nullptr);
}
} // namespace
