/*
 * Tests neural::get_dsp and neural::channel_counts_of on two kinds of input: dspData records and
 * parsed JSON model objects. A probe architecture named "LoaderProbe" is registered at static
 * initialisation. Its parser and its create method copy what the loader hands them into the global
 * `recorded`, and tests reset that global before they check it. failure_of turns a load into one
 * comparable string. expect_load_within_a_mebibyte adds an allocation counter, so a test can show
 * that a file was refused before any large buffer was committed. Tests that load real
 * architectures first call register_builtin_architectures; the Registry test shows that calling it
 * twice still leaves one registration per name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/builtin_architectures.h"
#include "neural/loader.h"
#include "neural/lstm.h"
#include "tests/neural/model_file.h"
#include "tests/neural/wavenet_test_support.h"
#include "tests/support/AllocationCounter.h"

namespace
{
using nlohmann::json;

// A stand-in architecture that records what the loader hands it.
struct Recorded
{
    // Counts calls to parse_recording, so a failing test can tell whether the loader reached the
    // parser or refused the input before it.
    int parser_calls = 0;
    // The config the parser received, copied as given, so tests can tell which of the input's
    // configs arrived.
    json config;
    // Filled by RecordingConfig::create through a move. The record's own weights are then left
    // empty, as the first test checks.
    std::vector<float> weights;
    // The rate the loader passed to create. Nested model objects without a sample_rate arrive here
    // as -1.0.
    double sample_rate = 0.0;
};
// Shared by every test in the binary. The parser registration lives for the whole run, so each
// test that reads this assigns `recorded = {}` before loading.
Recorded recorded;

// The config object that parse_recording returns. The loader builds the model through its create
// method.
class RecordingConfig : public neural::ModelConfig
{
public:
    // Takes the weights by value, so the loader can move the record's vector all the way here
    // without copying it.
    std::unique_ptr<neural::DSP> create(std::vector<float> weights, const double expectedSampleRate) override
    {
        recorded.weights = std::move(weights);
        recorded.sample_rate = expectedSampleRate;
        // Returns a bare DSP built with the expected rate. The metadata tests read loudness and
        // levels back from it after the loader has applied them.
        return std::make_unique<neural::DSP>(1, 1, expectedSampleRate);
    }
    // Reports one input and one output, the counts the loader may check before it builds anything.
    neural::ChannelCounts channel_counts() const override { return {1, 1}; }
};

// The expected sample rate is ignored here because it reaches create instead, where it is
// recorded.
std::unique_ptr<neural::ModelConfig> parse_recording(const json& config, double /*expectedSampleRate*/)
{
    ++recorded.parser_calls;
    recorded.config = config;
    return std::make_unique<RecordingConfig>();
}

// Registers at static initialisation, before any test runs. Lookup is case-sensitive:
// "loaderprobe" in RecordFailures finds no parser.
const neural::ConfigParserHelper registration("LoaderProbe", parse_recording);

// Builds a dspData in field order: version, architecture, config {"k":1}, metadata, weights {1,2}
// and rate 48000. The defaults load; null metadata carries no numbers.
neural::dspData record(json metadata = nullptr, std::string architecture = "LoaderProbe", std::string version = "0.7.0")
{
    return {std::move(version), std::move(architecture), json{{"k", 1}}, std::move(metadata), {1.0f, 2.0f}, 48000.0};
}

// A JSON model object with version 0.6.0, config {"k":2}, weights {0.5,1.5} and no sample_rate.
// update replaces or adds top-level keys, so {"weights", []} swaps in an empty weight list.
json nested(const json& extra = json::object())
{
    json model{{"version", "0.6.0"}, {"architecture", "LoaderProbe"}, {"config", {{"k", 2}}}, {"weights", {0.5, 1.5}}};
    model.update(extra);
    return model;
}

TEST(Loader, RecordIsHandedToTheArchitectureAndWeightsMovedOut)
{
    // Clears what earlier tests recorded, so the checks below see only this load.
    recorded = {};
    auto data = record();
    // get_dsp takes the record as an lvalue. It moves the weights out and leaves the other fields
    // as they were.
    const auto model = neural::get_dsp(data);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(recorded.config, (json{{"k", 1}}));
    EXPECT_EQ(recorded.weights, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(recorded.sample_rate, 48000.0);
    EXPECT_TRUE(data.weights.empty());
    EXPECT_EQ(data.architecture, "LoaderProbe");
}

// Loudness is read as a double and the input and output levels as floats. Integer (-14) and
// unsigned (3u) JSON numbers count as numbers. A null loudness counts as absent, and extra keys
// such as "gain" are ignored. Metadata that is an array or null sets nothing.
TEST(Loader, MetadataNumbers)
{
    struct Case
    {
        json metadata;
        bool has_loudness;
        double loudness;
        bool has_input;
        float input;
        bool has_output;
        float output;
    };
    const std::vector<Case> cases{
        {{{"loudness", -14.3}, {"gain", 0.17}}, true, -14.3, false, 0.0f, false, 0.0f},
        {{{"loudness", -14}}, true, -14.0, false, 0.0f, false, 0.0f},
        {{{"loudness", nullptr}}, false, 0.0, false, 0.0f, false, 0.0f},
        {{{"input_level_dbu", 12.5}, {"output_level_dbu", 3u}}, false, 0.0, true, 12.5f, true, 3.0f},
        {json::array({1, 2}), false, 0.0, false, 0.0f, false, 0.0f},
        {nullptr, false, 0.0, false, 0.0f, false, 0.0f},
    };
    for (const auto& c : cases)
    {
        auto data = record(c.metadata);
        const auto model = neural::get_dsp(data);
        // Labels every failing expectation below with the metadata that caused it.
        SCOPED_TRACE(c.metadata.dump());
        EXPECT_EQ(model->HasLoudness(), c.has_loudness);
        // When a value is absent its getter returns 0, as every case without the value expects.
        EXPECT_EQ(model->GetLoudness(), c.loudness);
        EXPECT_EQ(model->HasInputLevel(), c.has_input);
        EXPECT_EQ(model->GetInputLevel(), c.input);
        EXPECT_EQ(model->HasOutputLevel(), c.has_output);
        EXPECT_EQ(model->GetOutputLevel(), c.output);
    }
}

// Loads and returns the exception text (prefixed by its kind), or "loaded".
template <typename Load>
std::string failure_of(Load load)
{
    // json::type_error derives from json::exception, so it must be caught first or the "json type:
    // " prefix would never appear. Exceptions of any other kind pass through to gtest and fail the
    // test.
    try
    {
        load();
    }
    catch (const json::type_error& e)
    {
        return std::string("json type: ") + e.what();
    }
    catch (const json::exception& e)
    {
        return std::string("json: ") + e.what();
    }
    catch (const std::runtime_error& e)
    {
        // Loader refusals are runtime_errors, and their message is returned without a prefix so
        // tests can compare it whole.
        return e.what();
    }
    // Reached only when load returned normally.
    return "loaded";
}

// Loads a model file expecting `expected` ("loaded" or the failure's text), with no single allocation beyond a
// mebibyte on the way: a file is refused before it can commit memory that its weights do not justify.
void expect_load_within_a_mebibyte(const std::string& name, const json& model, const std::string& expected)
{
    // Declared outside the block so that the counter's scope covers only the load itself.
    std::string message;
    std::size_t largest = 0;
    {
        // Counts allocations while it lives. largest() is read inside the block, before the
        // counter is destroyed.
        const kez::test::AllocationCounter allocations;
        // The returned model is discarded at once, so building it, and freeing it, both fall
        // inside the counted scope.
        message = failure_of([&] { neural::get_dsp(model); });
        largest = allocations.largest();
    }
    EXPECT_EQ(message, expected) << name;
    // The bound is 1 << 20 = 1,048,576 bytes for any single allocation.
    EXPECT_LE(largest, std::size_t{1} << 20) << name;
}

// Every case is refused before the parser runs. This covers an unsupported version, an
// architecture name in the wrong case, and metadata numbers of the wrong JSON type.
TEST(Loader, RecordFailures)
{
    struct Case
    {
        neural::dspData data;
        std::string expected_prefix;
        bool parser_reached;
    };
    std::vector<Case> cases;
    cases.push_back({record(nullptr, "LoaderProbe", "0.8.0"), "Model config is an unsupported version 0.8.0.", false});
    cases.push_back(
        {record(nullptr, "loaderprobe"), "No config parser registered for architecture: loaderprobe", false});
    cases.push_back({record({{"loudness", "x"}}),
                     "json type: [json.exception.type_error.302] type must be number, but is string", false});
    cases.push_back({record({{"output_level_dbu", true}}),
                     "json type: [json.exception.type_error.302] type must be number, but is boolean", false});
    for (auto& c : cases)
    {
        // Reset per case, so parser_calls reflects this load alone.
        recorded = {};
        const std::string message = failure_of([&] { neural::get_dsp(c.data); });
        // Compares only a prefix. A message shorter than the prefix comes back whole from substr
        // and fails the comparison.
        EXPECT_EQ(message.substr(0, c.expected_prefix.size()), c.expected_prefix) << message;
        EXPECT_EQ(recorded.parser_calls > 0, c.parser_reached) << message;
    }
}

TEST(Loader, NestedModelObjects)
{
    // A nested object carries its own config, weights and rate. Without a sample_rate, -1.0 is
    // handed to create.
    recorded = {};
    const auto model = neural::get_dsp(nested({{"metadata", {{"loudness", -20.0}}}}));
    EXPECT_EQ(recorded.config, (json{{"k", 2}}));
    EXPECT_EQ(recorded.weights, (std::vector<float>{0.5f, 1.5f}));
    EXPECT_EQ(recorded.sample_rate, -1.0);
    EXPECT_TRUE(model->HasLoudness());

    // An integer sample_rate of 44100 is read as the double 44100.0. An empty weights array is
    // accepted and arrives empty.
    neural::get_dsp(nested({{"sample_rate", 44100}, {"weights", json::array()}}));
    EXPECT_EQ(recorded.sample_rate, 44100.0);
    EXPECT_TRUE(recorded.weights.empty());

    struct Case
    {
        json model;
        std::string expected_prefix;
    };
    // A missing weights key gets the loader's own message. A null weights value with version 0.4.0
    // reports the version instead, so the version is checked before the weights are read.
    json withoutWeights = nested();
    withoutWeights.erase("weights");
    std::vector<Case> cases{
        {withoutWeights, "Corrupted model file is missing weights."},
        {nested({{"version", "0.4.0"}, {"weights", nullptr}}), "Model config is an unsupported version 0.4.0."},
        {nested({{"weights", {1.0, "2"}}}), "json type: "},
        {nested({{"weights", {1.0, false}}}), "json type: "},
        {nested({{"sample_rate", "48000"}}), "json type: "},
        {json::array({1, 2}), "json type: "},
    };
    // Each required key is read with a lookup that throws json out_of_range 403 when the key is
    // absent.
    for (const char* key : {"version", "architecture", "config"})
    {
        json incomplete = nested();
        incomplete.erase(key);
        cases.push_back(
            {incomplete, "json: [json.exception.out_of_range.403] key '" + std::string(key) + "' not found"});
    }
    for (const auto& c : cases)
    {
        // Prints the offending model on failure, since the message alone does not say which case
        // failed.
        const std::string message = failure_of([&] { neural::get_dsp(c.model); });
        EXPECT_EQ(message.substr(0, c.expected_prefix.size()), c.expected_prefix) << c.model.dump();
    }
}

// `depth` models, each holding the next (containers as their one submodel, WaveNets as their condition
// model), around a Linear model of one tap. Built as text: nesting values would copy every level.
json nested_models(int depth, bool wavenets)
{
    // The innermost model: a Linear of one tap and one weight, serialised once and reused as text.
    const std::string innermost =
        neural_test::model_file("Linear", {{"receptive_field", 1}, {"bias", false}}, {1.0f}).dump();
    // A WaveNet with nine weights and one layer array, left open at its condition_dsp value so the
    // next level can be written into it.
    const std::string wavenet_open =
        R"({"version":"0.7.0","architecture":"WaveNet","weights":)" + json(std::vector<float>(9, 0.5f)).dump() +
        R"(,"config":{"head":null,"head_scale":1.0,"layers":)" +
        json::array({wavenet_test::layer_array(1, {1}, {1})}).dump() + R"(,"condition_dsp":)";
    // A container left open inside the "model" of its only submodel, whose max_value is 1.0.
    const std::string container_open = R"({"version":"0.7.0","architecture":"SlimmableContainer","weights":[],)"
                                       R"("config":{"submodels":[{"max_value":1.0,"model":)";
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += wavenets ? wavenet_open : container_open;
    text += innermost;
    // Closing text per level. "}]}}" closes the submodel entry, the submodels array, the config
    // and the container. "}}" closes a WaveNet's config and the WaveNet itself.
    for (int i = 0; i < depth; ++i)
        text += wavenets ? "}}" : "}]}}";
    // Parsing builds the tree once from text, so no level is copied into the next.
    return json::parse(text);
}

TEST(Loader, RefusesDeepNestingAndOversizedHistoriesBeforeCommittingMemory)
{
    struct Case
    {
        std::string name;
        json model;
        std::string expected;
    };
    // The limit counts models: 63 containers plus the Linear make 64 and load, while 64 containers
    // make 65 and are refused.
    const std::string too_deep = "Model file nests models more than 64 levels deep";
    const std::string wavenet_too_large = "WaveNet: the configuration needs more memory than a model may take";
    // Sized as 3 per dilation plus 2, that is 3077 for 1025 dilations. For one dilation the
    // formula gives the 5 weights the ConvNet case below reports needing, so here it is memory,
    // not the weight count, that fails.
    std::vector<float> many_dilations_weights(3 * 1025 + 2, 0.5f);
    // Moved in: an initialiser list would copy the deep values, level by level on the stack.
    std::vector<Case> cases;
    cases.push_back({"63 containers around a model", nested_models(63, false), "loaded"});
    cases.push_back({"64 containers around a model", nested_models(64, false), too_deep});
    // Even at 20,000 levels the refusal comes early enough to stay within the mebibyte bound.
    cases.push_back({"20,000 containers around a model", nested_models(20000, false), too_deep});
    cases.push_back({"100 WaveNets, each the condition model of the one above", nested_models(100, true), too_deep});
    // The range-for binds to a temporary vector that lives until the loop ends, so each case can
    // be moved out of it.
    for (Case& c : std::vector<Case>{
             {"Linear of 2^20 taps with one weight",
              neural_test::model_file("Linear", {{"receptive_field", 1 << 20}, {"bias", true}}, {0.5f}),
              "Params vector does not match expected size based on architecture parameters"},
             {"Linear of 65,536 taps on 65 input channels",
              neural_test::model_file("Linear", {{"receptive_field", 65536}, {"bias", false}, {"in_channels", 65}},
                                      std::vector<float>(65536, 0.5f)),
              "Buffer: a receptive field of 65536 frames on 65 channels needs more memory than a model may take"},
             {"ConvNet of dilation 2^20 without weights",
              neural_test::model_file(
                  "ConvNet", {{"channels", 1}, {"dilations", {1 << 20}}, {"batchnorm", false}, {"activation", "ReLU"}},
                  {}),
              "ConvNet: the model has 0 weights but needs 5"},
             {"ConvNet of 1025 dilations of 65,536",
              neural_test::model_file("ConvNet",
                                      {{"channels", 1},
                                       {"dilations", std::vector<int>(1025, 65536)},
                                       {"batchnorm", false},
                                       {"activation", "ReLU"}},
                                      many_dilations_weights),
              "ConvNet: the dilations need more memory than a model may take"},
             {"WaveNet of 100,000 channels with one weight",
              neural_test::model_file(
                  "WaveNet", wavenet_test::wavenet_config(json::array({wavenet_test::layer_array(100000, {1}, {1})})),
                  {0.5f}),
              wavenet_too_large},
             {"WaveNet of kernel size 2^28 with one weight",
              neural_test::model_file(
                  "WaveNet", wavenet_test::wavenet_config(json::array({wavenet_test::layer_array(1, {1 << 28}, {1})})),
                  {0.5f}),
              wavenet_too_large},
             // Its weights are complete: the history of dilation 2^30 would only be asked for at reset.
             {"WaveNet of dilation 2^30",
              neural_test::model_file(
                  "WaveNet", wavenet_test::wavenet_config(json::array({wavenet_test::layer_array(1, {2}, {1 << 30})})),
                  std::vector<float>(10, 0.5f)),
              wavenet_too_large},
         })
        cases.push_back(std::move(c));
    // Registered after the models are built, since nested_models and model_file only produce JSON.
    neural::register_builtin_architectures();
    for (const Case& c : cases)
        expect_load_within_a_mebibyte(c.name, c.model, c.expected);
}

// Only integer reads are bounded: numbers read as doubles or floats, nested models' included, may lie far
// beyond the integer range.
TEST(Loader, NumbersNotReadAsIntegersMayLieBeyondTheIntegerRange)
{
    // The first case uses the probe registered above. Because the probe reads no integers, even
    // 4.4e77 in its config loads.
    neural::register_builtin_architectures();
    const json linear = neural_test::model_file("Linear", {{"receptive_field", 1}, {"bias", false}}, {0.5f});
    const auto container = [](const json& submodels) {
        return neural_test::model_file("SlimmableContainer", {{"submodels", submodels}}, {});
    };
    json huge_weight = linear;
    huge_weight["weights"] = {3.0e9};
    json huge_loudness = linear;
    huge_loudness["metadata"] = {{"loudness", -1.0e10}};
    json wavenet = wavenet_test::wavenet_config(json::array({wavenet_test::layer_array(1, {1}, {1})}));
    wavenet["head_scale"] = 1.0e10;
    const auto convnet = [](const json& activation)
    {
        return neural_test::model_file(
            "ConvNet", {{"channels", 1}, {"dilations", {1}}, {"batchnorm", false}, {"activation", activation}},
            std::vector<float>(5, 0.5f));
    };
    const struct
    {
        const char* what;
        json model;
    } cases[] = {
        {"a number of an architecture that reads no integer",
         neural_test::model_file("LoaderProbe", {{"layers", {{{"condition_size", 4.4e77}}}}}, {})},
        {"a container's last max_value",
         container({{{"max_value", 0.5}, {"model", linear}}, {{"max_value", 1.0e10}, {"model", linear}}})},
        {"every max_value of a container",
         container({{{"max_value", 4294967296.5}, {"model", linear}}, {{"max_value", 1.0e300}, {"model", linear}}})},
        {"a weight of a nested model", container({{{"max_value", 1.0}, {"model", huge_weight}}})},
        {"the loudness of a nested model", container({{{"max_value", 1.0}, {"model", huge_loudness}}})},
        {"a WaveNet's head_scale", neural_test::model_file("WaveNet", wavenet, std::vector<float>(9, 0.5f))},
        {"a LeakyReLU slope", convnet({{"type", "LeakyReLU"}, {"negative_slope", -3.0e9}})},
        {"LeakyHardtanh bounds", convnet({{"type", "LeakyHardtanh"}, {"min_val", -1.0e10}, {"max_val", 2.5e9}})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<neural::DSP> model;
        // The load must not throw. If it still yields no model, the remaining checks for that case
        // are skipped.
        EXPECT_NO_THROW(model = neural::get_dsp(c.model));
        if (model == nullptr)
            continue;
        // Reset before processing: the rate is 48 kHz and the block size is 16 frames, matching
        // the buffer below.
        model->Reset(48000.0, 16);
        std::vector<double> samples(16, 0.25);
        // One channel, passed as both input and output, so the model processes the samples in
        // place.
        double* channels[] = {samples.data()};
        model->process(channels, channels, 16);
        // Every output must be finite even with the huge values loaded, for example a head_scale
        // of 1e10 or LeakyHardtanh bounds of -1e10 and 2.5e9.
        for (const double sample : samples)
            EXPECT_TRUE(std::isfinite(sample));
    }
}

// Every size, count, dilation and kernel size is read as an int; a number beyond the int range there is
// refused by name instead of being cast, which would wrap it or, for a fractional number, be undefined.
TEST(Loader, IntegerFieldsRefuseNumbersBeyondTheIntegerRange)
{
    neural::register_builtin_architectures();
    // A layer array with every optional field present, so the reader of each optional field is
    // reached and tested.
    json general_array = wavenet_test::layer_array(2, {2}, {1});
    general_array["groups_input"] = 1;
    general_array["groups_input_mixin"] = 1;
    general_array["head1x1"] = {{"active", false}, {"out_channels", 1}, {"groups", 1}};
    general_array["conv_pre_film"] = {{"active", false}, {"groups", 1}};
    json general = wavenet_test::wavenet_config(json::array({general_array}));
    general["in_channels"] = 1;
    general["head"] = {
        {"in_channels", 1}, {"channels", 1}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "ReLU"}};
    // The legacy layout spells the head with kernel_size and head_size instead of kernel_sizes and
    // a head object.
    json legacy_array = wavenet_test::layer_array(2, {2}, {1});
    legacy_array.erase("kernel_sizes");
    legacy_array.erase("head");
    legacy_array.update({{"kernel_size", 2}, {"head_size", 1}, {"head_bias", true}});
    json slimmable_array = wavenet_test::layer_array(2, {2}, {1});
    slimmable_array["slimmable"] = {{"method", "slice_channels_uniform"}, {"kwargs", {{"allowed_channels", {1, 2}}}}};
    // A factory configuration, the one that takes the WaveNet's fast path. The fields are listed
    // again for it below.
    const json factory = wavenet_test::factory_config(8);

    struct Field
    {
        std::string name;
        std::string architecture;
        json config;
        // A JSON pointer to the value that is overwritten with an out-of-range number.
        std::string pointer;
    };
    std::vector<Field> fields;
    const json linear = {{"receptive_field", 2}, {"bias", false}, {"in_channels", 1}, {"out_channels", 1}};
    for (const char* key : {"receptive_field", "in_channels", "out_channels"})
        fields.push_back({key, "Linear", linear, std::string("/") + key});
    const json lstm = {
        {"num_layers", 1}, {"input_size", 1}, {"hidden_size", 2}, {"in_channels", 1}, {"out_channels", 1}};
    for (const char* key : {"num_layers", "input_size", "hidden_size", "in_channels", "out_channels"})
        fields.push_back({key, "LSTM", lstm, std::string("/") + key});
    const json convnet = {{"channels", 1}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "ReLU"},
                          {"groups", 1},   {"in_channels", 1},    {"out_channels", 1}};
    for (const char* key : {"channels", "groups", "in_channels", "out_channels"})
        fields.push_back({key, "ConvNet", convnet, std::string("/") + key});
    // Points at the second dilation, so entries past the first element are also checked.
    fields.push_back({"dilations", "ConvNet", convnet, "/dilations/1"});
    for (const char* key :
         {"input_size", "condition_size", "channels", "bottleneck", "groups_input", "groups_input_mixin"})
        fields.push_back({key, "WaveNet", general, std::string("/layers/0/") + key});
    for (const auto& [name, pointer] :
         std::vector<std::pair<std::string, std::string>>{{"in_channels", "/in_channels"},
                                                          {"kernel_sizes", "/layers/0/kernel_sizes/0"},
                                                          {"dilations", "/layers/0/dilations/0"},
                                                          {"layer1x1.groups", "/layers/0/layer1x1/groups"},
                                                          {"head.out_channels", "/layers/0/head/out_channels"},
                                                          {"head.kernel_size", "/layers/0/head/kernel_size"},
                                                          {"head1x1.out_channels", "/layers/0/head1x1/out_channels"},
                                                          {"head1x1.groups", "/layers/0/head1x1/groups"},
                                                          {"conv_pre_film.groups", "/layers/0/conv_pre_film/groups"},
                                                          {"head.in_channels", "/head/in_channels"},
                                                          {"head.channels", "/head/channels"},
                                                          {"head.out_channels", "/head/out_channels"},
                                                          {"head.kernel_sizes", "/head/kernel_sizes/0"}})
        fields.push_back({name, "WaveNet", general, pointer});
    fields.push_back(
        {"kernel_size", "WaveNet", wavenet_test::wavenet_config(json::array({legacy_array})), "/layers/0/kernel_size"});
    fields.push_back(
        {"head_size", "WaveNet", wavenet_test::wavenet_config(json::array({legacy_array})), "/layers/0/head_size"});
    fields.push_back({"allowed_channels", "WaveNet", wavenet_test::wavenet_config(json::array({slimmable_array})),
                      "/layers/0/slimmable/kwargs/allowed_channels/0"});
    // The shape test of the fast path reads these first.
    for (const char* key :
         {"input_size", "condition_size", "channels", "bottleneck", "groups_input", "groups_input_mixin"})
        fields.push_back({key, "WaveNet", factory, std::string("/layers/0/") + key});
    for (const auto& [name, pointer] :
         std::vector<std::pair<std::string, std::string>>{{"in_channels", "/in_channels"},
                                                          {"kernel_sizes", "/layers/0/kernel_sizes/22"},
                                                          {"dilations", "/layers/0/dilations/22"},
                                                          {"layer1x1.groups", "/layers/0/layer1x1/groups"},
                                                          {"head.out_channels", "/layers/0/head/out_channels"},
                                                          {"head.kernel_size", "/layers/0/head/kernel_size"}})
        fields.push_back({name, "WaveNet", factory, pointer});

    // The number as a model file writes it, and as the message prints it.
    const std::pair<const char*, const char*> numbers[] = {
        {"4.4e77", "4.4e+77"},           {"-4.4e77", "-4.4e+77"},
        {"2147483648.0", "2.14748e+09"}, {"-2147483649.0", "-2.14748e+09"},
        {"2147483648", "2147483648"},    {"-2147483649", "-2147483649"},
        {"4294967297", "4294967297"},    {"-4294967295", "-4294967295"}};
    for (const Field& field : fields)
        for (const auto& [written, printed] : numbers)
        {
            json config = field.config;
            // json::parse keeps the written type: "2147483648.0" becomes a float and "2147483648"
            // an integer, which reach the reader by different paths.
            config[json::json_pointer(field.pointer)] = json::parse(written);
            const std::string message =
                failure_of([&] { neural::get_dsp(neural_test::model_file(field.architecture, config, {0.5f})); });
            EXPECT_EQ(message, "Model config: " + field.name + " is beyond the integer range: " + printed)
                << field.architecture << " " << field.pointer << " = " << written;
        }
}

// The fuzzer's inputs whose condition_size lies far beyond the integer range, on both of the WaveNet's
// reading paths.
TEST(Loader, FuzzerSeedsWithAnIntegerBeyondTheRangeAreRefused)
{
    neural::register_builtin_architectures();
    for (const char* seed : {"regression-a768308413e8accc", "regression-447afb112fd8b28b"})
    {
        // KEZ_MODEL_SEEDS_DIR is a path defined for the build. Each seed is a stored model file.
        std::ifstream file(std::string(KEZ_MODEL_SEEDS_DIR) + "/" + seed);
        ASSERT_TRUE(file) << seed;
        const json model = json::parse(file);
        // Both seeds must fail with the same message, naming condition_size.
        EXPECT_EQ(failure_of([&] { neural::get_dsp(model); }),
                  "Model config: condition_size is beyond the integer range: 4.44444e+77")
            << seed;
    }
}

json model_seed(const std::string& name)
{
    // Unlike the seed test above, this does not assert that the file opened. An unreadable file
    // makes json::parse throw and fails the calling test.
    std::ifstream file(std::string(KEZ_MODEL_SEEDS_DIR) + "/" + name);
    return json::parse(file);
}

// A Linear of 16384 taps at 48 kHz: built, it takes two mebibytes at once for each input channel.
json long_linear(int inputs, int outputs)
{
    // Its 16384 zero weights fill the one kernel that every channel shares. The input and output
    // channel counts vary only through the config.
    return neural_test::model_file(
        "Linear", {{"receptive_field", 16384}, {"bias", false}, {"in_channels", inputs}, {"out_channels", outputs}},
        std::vector<float>(16384, 0.0f), 48000.0);
}

// A model's prewarm lasts a fixed time at the rate it expects, and a Linear's one kernel serves every
// channel: neither a rate nor a channel count is paid for by weights, so both are bounded, and files
// beyond the bounds (the fuzzer's seeds among them) are refused by the loader, before it commits memory
// for them and before any reset could run.
TEST(Loader, RefusesRatesAndChannelCountsThatNoWeightPaysFor)
{
    neural::register_builtin_architectures();
    const json lstm_at_1e10 = model_seed("regression-ec16523b01703a66");
    json lstm_at_192k = lstm_at_1e10;
    // Exactly 192000 Hz is accepted, so the rate bound includes its limit.
    lstm_at_192k["sample_rate"] = 192000;
    // No JSON text holds NaN; a record does when the plug-in reads "nan" written as text.
    json lstm_at_nan = lstm_at_1e10;
    // std::nan("") is stored as a JSON float. The loader must reject it by its own check, since a
    // NaN compares false against any bound.
    lstm_at_nan["sample_rate"] = std::nan("");
    const std::string rate_beyond = "Model file: a sample_rate of 1e+10 Hz is beyond the 192000 Hz a model may expect";
    const std::string rate_nan = "Model file: a sample_rate of nan Hz is not a number";
    const auto container = [](const json& submodels) {
        return neural_test::model_file("SlimmableContainer", {{"submodels", submodels}}, {});
    };
    json wide_condition = wavenet_test::wavenet_config(json::array({wavenet_test::layer_array(1, {1}, {1})}));
    // A condition model of 256 input channels whose full build would need two mebibytes per
    // channel.
    wide_condition["condition_dsp"] = long_linear(256, 1);
    const struct
    {
        const char* name;
        json model;
        std::string expected;
    } cases[] = {
        {"LSTM expecting 1e10 Hz", lstm_at_1e10, rate_beyond},
        {"LSTM expecting 1e10 Hz in a container that expects no rate",
         container({{{"max_value", 1.0}, {"model", lstm_at_1e10}}}), rate_beyond},
        {"LSTM expecting 192 kHz", lstm_at_192k, "loaded"},
        {"LSTM expecting NaN Hz", lstm_at_nan, rate_nan},
        {"LSTM expecting NaN Hz in a container that expects no rate",
         container({{{"max_value", 1.0}, {"model", lstm_at_nan}}}), rate_nan},
        {"Linear of 1000000 input channels", model_seed("regression-8d820d1cbcd095fc"),
         "Linear: in_channels (1000000) and out_channels (1) must be at most 256"},
        {"Linear of 2147483647 output channels", model_seed("regression-e7008f327a7ca4de"),
         "Linear: in_channels (1) and out_channels (2147483647) must be at most 256"},
        {"Linear of 256 input and output channels",
         neural_test::model_file(
             "Linear", {{"receptive_field", 1}, {"bias", false}, {"in_channels", 256}, {"out_channels", 256}}, {0.5f}),
         "loaded"},
        {"container of a Linear of 16384 taps and a Linear of 2 output channels",
         container(
             {{{"max_value", 0.5}, {"model", long_linear(1, 1)}}, {{"max_value", 1.0}, {"model", long_linear(1, 2)}}}),
         "ContainerModel: every submodel must have one input and one output channel"},
        {"WaveNet of one input channel around a condition model of 256 input channels",
         neural_test::model_file("WaveNet", wide_condition, std::vector<float>(9, 0.5f), 48000.0),
         "input channels of WaveNet (1) don't match input channels of condition DSP (256!\n"},
    };
    for (const auto& c : cases)
        expect_load_within_a_mebibyte(c.name, c.model, c.expected);
}

// A model's width is judged before it is built: every architecture reads its channel counts from its
// configuration alone, and they are the counts of the model it builds.
TEST(Loader, ChannelCountsComeFromTheConfigurationAlone)
{
    neural::register_builtin_architectures();
    const auto wavenet = [](const json& config)
    {
        // The weight count is computed from the config, so each WaveNet variant loads without a
        // weight count error.
        return neural_test::model_file("WaveNet", config, std::vector<float>(wavenet_test::weight_count(config), 0.5f),
                                       48000.0);
    };
    const json one_array = wavenet_test::wavenet_config(json::array({wavenet_test::layer_array(1, {1}, {1})}));
    json two_head_outputs = one_array;
    two_head_outputs["layers"][0]["head"]["out_channels"] = 2;
    json two_inputs = one_array;
    two_inputs["in_channels"] = 2;
    two_inputs["layers"][0]["input_size"] = 2;
    two_inputs["layers"][0]["condition_size"] = 2;
    json post_stack_head = one_array;
    post_stack_head["head"] = {{"channels", 2}, {"out_channels", 3}, {"kernel_sizes", {1}}, {"activation", "ReLU"}};
    json slimmable = wavenet_test::wavenet_config(json::array({wavenet_test::layer_array(2, {1}, {1})}));
    // A slimmable layer of two channels still reports one input and one output.
    slimmable["layers"][0]["slimmable"] = {{"method", "slice_channels_uniform"}};
    const json one_tap = neural_test::model_file("Linear", {{"receptive_field", 1}, {"bias", false}}, {0.5f});
    const struct
    {
        const char* name;
        json model;
        int inputs;
        int outputs;
        bool build;
    } cases[] = {
        {"Linear",
         neural_test::model_file(
             "Linear", {{"receptive_field", 1}, {"bias", false}, {"in_channels", 2}, {"out_channels", 3}}, {0.5f}),
         2, 3, true},
        {"Linear of 256 input channels and 16384 taps", long_linear(256, 1), 256, 1, false},
        {"ConvNet",
         neural_test::model_file("ConvNet",
                                 {{"channels", 1},
                                  {"dilations", {1}},
                                  {"batchnorm", false},
                                  {"activation", "ReLU"},
                                  {"in_channels", 2},
                                  {"out_channels", 3}},
                                 std::vector<float>(11, 0.5f)),
         2, 3, true},
        {"LSTM",
         neural_test::model_file(
             "LSTM",
             {{"num_layers", 1}, {"input_size", 2}, {"hidden_size", 1}, {"in_channels", 2}, {"out_channels", 3}},
             std::vector<float>(24, 0.1f)),
         2, 3, true},
        {"WaveNet of two head outputs", wavenet(two_head_outputs), 1, 2, true},
        {"WaveNet of two inputs", wavenet(two_inputs), 2, 1, true},
        {"WaveNet with a post-stack head of three outputs", wavenet(post_stack_head), 1, 3, true},
        {"WaveNet of the fast path",
         neural_test::model_file("WaveNet", wavenet_test::factory_config(8), std::vector<float>(12146, 0.01f)), 1, 1,
         true},
        {"slimmable WaveNet", wavenet(slimmable), 1, 1, true},
        {"container",
         neural_test::model_file("SlimmableContainer", {{"submodels", {{{"max_value", 1.0}, {"model", one_tap}}}}}, {}),
         1, 1, true},
    };
    for (const auto& c : cases)
    {
        // Declared outside the block so that the counter's scope covers only channel_counts_of.
        neural::ChannelCounts counts;
        std::size_t largest = 0;
        {
            const kez::test::AllocationCounter allocations;
            // Reads the counts from the JSON alone. The one-mebibyte bound below shows that
            // nothing large is built on the way.
            counts = neural::channel_counts_of(c.model);
            largest = allocations.largest();
        }
        EXPECT_EQ(counts.inputs, c.inputs) << c.name;
        EXPECT_EQ(counts.outputs, c.outputs) << c.name;
        EXPECT_LE(largest, std::size_t{1} << 20) << c.name;
        if (!c.build)
            continue;
        // Builds the model and checks that its actual channel counts match those read from the
        // configuration.
        const auto model = neural::get_dsp(c.model);
        EXPECT_EQ(model->GetNumInputChannels(), c.inputs) << c.name;
        EXPECT_EQ(model->GetNumOutputChannels(), c.outputs) << c.name;
    }
}

TEST(Loader, NestedPartialVersionWarnsTwiceAndLoads)
{
    // Capture must start before the load, and GetCapturedStderr ends it.
    testing::internal::CaptureStderr();
    const auto model = neural::get_dsp(nested({{"version", "0.7.3"}}));
    const std::string line = "Model config is a partially-supported version 0.7.3. Continuing with partial support.\n";
    // One nested load of version 0.7.3 must print the warning exactly twice and still yield a
    // model.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
    EXPECT_NE(model, nullptr);
}

TEST(Registry, BuiltinArchitecturesAreRegisteredOnceAndNeverReplaced)
{
    neural::register_builtin_architectures();
    // A second call must neither throw nor change the registrations checked below.
    neural::register_builtin_architectures();
    auto& registry = neural::ConfigParserRegistry::instance();
    for (const char* name : {"ConvNet", "LSTM", "Linear"})
        EXPECT_NE(registry.find(name), nullptr) << name;

    const neural::ConfigParser* const before = registry.find("LSTM");
    try
    {
        // The probe parser has the same signature as the LSTM parser, so this call differs only by
        // the name it reuses.
        registry.registerParser("LSTM", parse_recording);
        FAIL() << "a second registration was accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Config parser already registered for: LSTM");
    }
    // The refused registration leaves the stored parser at the same address.
    EXPECT_EQ(registry.find("LSTM"), before);
    // target returns a pointer only when the stored callable is exactly a function pointer of this
    // type. A parser wrapped in anything else yields null, and the ASSERT stops the test there.
    const auto* const function = before->target<decltype(&parse_recording)>();
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(*function, &neural::lstm::create_config);
}
} // namespace
