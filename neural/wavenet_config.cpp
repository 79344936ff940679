/*
 * Turns a WaveNet JSON configuration into a WaveNetConfig. parse_config_json checks the optional
 * condition DSP's sample rate, then passes each entry of "layers" to read_layer_array and reads
 * the optional head through read_head. read_layer_array works on a private copy of its entry. It
 * gathers scalar sizes, the head settings, the per-layer lists (kernel sizes, activations, gating
 * modes with their secondary activations), the 1x1 options and the FiLM parameters, and hands them
 * to LayerArrayParams, whose constructor checks that every per-layer list matches the dilations.
 * Failures surface as std::runtime_error, std::invalid_argument or the JSON library's own
 * exceptions.
 */
#include "neural/wavenet_config.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "neural/json_integer.h"

namespace neural
{
namespace wavenet
{
namespace
{
using activations::ActivationConfig;
using activations::ActivationType;
using nlohmann::json;

ActivationConfig activation_of_type(ActivationType type)
{
    // Value-initialised so any field other than the type keeps its default instead of being
    // indeterminate.
    ActivationConfig config{};
    config.type = type;
    return config;
}

// Gated and blended layers without a "secondary_activation" use a sigmoid.
ActivationConfig default_secondary_activation() { return activation_of_type(ActivationType::Sigmoid); }

// Carried by ungated layers, which never apply it.
ActivationConfig placeholder_secondary_activation() { return activation_of_type(ActivationType::Tanh); }

// A key the configuration must hold. A missing key of an object is reported by the JSON library
// (out_of_range 403) instead of being read as a value that is not there; on anything but an object
// the const index operator raises the library's type error.
const json& required(const json& object, const char* key) { return object.is_object() ? object.at(key) : object[key]; }

// Indices are the zero-based positions in "layers", so the first array's messages start with
// "Layer array 0".
std::string prefix(std::size_t index) { return "Layer array " + std::to_string(index); }

// The match is exact and case-sensitive; any other string, such as "Gated", throws with the name
// it got.
GatingMode parse_gating_mode(const std::string& name)
{
    if (name == "none")
        return GatingMode::NONE;
    if (name == "gated")
        return GatingMode::GATED;
    if (name == "blended")
        return GatingMode::BLENDED;
    throw std::runtime_error("Invalid gating_mode: " + name);
}

// An absent key or a literal false gives an inactive slot with shift off and one group. Otherwise
// "active" and "shift" each default to true and "groups" to 1, so {"groups": 2} reads as active,
// shifted, two groups.
_FiLMParams read_film_params(const json& layer_array, const char* key)
{
    const auto it = layer_array.find(key);
    if (it == layer_array.end() || (it->is_boolean() && !it->get<bool>()))
        return _FiLMParams{false, false, 1};
    const json& value = *it;
    _FiLMParams params;
    params.active = value.value("active", true);
    params.shift = value.find("shift") == value.end() ? true : value["shift"].get<bool>();
    params.groups = integer_or(value, "groups", 1, std::string(key) + ".groups");
    return params;
}

// Uses the library's size(), which counts an array's elements and an object's keys.
std::size_t json_size(const json& value) { return value.size(); }

// Exactly one of the two keys must be present. A single kernel_size is repeated once per layer, so
// 3 with four dilations gives {3, 3, 3, 3}. A list must be an array with one entry per layer.
std::vector<int> read_kernel_sizes(json& layer_array, std::size_t num_layers, const std::string& where)
{
    const bool has_single = layer_array.contains("kernel_size");
    const bool has_list = layer_array.contains("kernel_sizes");
    if (has_single && has_list)
        throw std::runtime_error(where + ": only one of kernel_size (int) or kernel_sizes (array) may be provided");
    if (!has_single && !has_list)
        throw std::runtime_error(where + ": either kernel_size (int) or kernel_sizes (array) must be provided");
    if (has_single)
        return std::vector<int>(num_layers, integer_of(layer_array["kernel_size"], "kernel_size"));
    const json& list = layer_array["kernel_sizes"];
    if (!list.is_array())
        throw std::runtime_error(where + ": kernel_sizes must be an array");
    std::vector<int> kernel_sizes = integers_of(list, "kernel_sizes");
    if (kernel_sizes.size() != num_layers)
        throw std::runtime_error(where + ": kernel_sizes array size (" + std::to_string(kernel_sizes.size()) +
                                 ") must match dilations size (" + std::to_string(num_layers) + ")");
    return kernel_sizes;
}

// A non-array value applies to every layer. An absent key reaches from_json as the null that the
// index operator inserts into the caller's copy.
std::vector<ActivationConfig> read_activations(json& layer_array, std::size_t num_layers, const std::string& where)
{
    const json& value = layer_array["activation"];
    if (!value.is_array())
        return std::vector<ActivationConfig>(num_layers, ActivationConfig::from_json(value));
    std::vector<ActivationConfig> configs;
    for (const auto& element : value)
        configs.push_back(ActivationConfig::from_json(element));
    if (configs.size() != num_layers)
        throw std::runtime_error(where + ": activation array size (" + std::to_string(configs.size()) +
                                 ") must match dilations size (" + std::to_string(num_layers) + ")");
    return configs;
}

// Fills modes and secondary with one entry per layer. Ungated layers get the Tanh placeholder, and
// gated or blended layers get the configured secondary activation or a sigmoid.
void read_gating(json& layer_array, std::size_t num_layers, const std::string& where, std::vector<GatingMode>& modes,
                 std::vector<ActivationConfig>& secondary)
{
    const bool has_secondary = layer_array.contains("secondary_activation");
    // Without gating_mode only the boolean "gated" counts, and any secondary_activation is ignored
    // on this path.
    if (!layer_array.contains("gating_mode"))
    {
        const bool gated = layer_array.contains("gated") && layer_array["gated"].get<bool>();
        modes.assign(num_layers, gated ? GatingMode::GATED : GatingMode::NONE);
        secondary.assign(num_layers, gated ? default_secondary_activation() : placeholder_secondary_activation());
        return;
    }
    const json& mode_value = layer_array["gating_mode"];
    // A single mode string applies to every layer. Only a non-"none" mode looks at
    // secondary_activation.
    if (!mode_value.is_array())
    {
        const GatingMode mode = parse_gating_mode(mode_value.get<std::string>());
        modes.assign(num_layers, mode);
        if (mode == GatingMode::NONE)
            secondary.assign(num_layers, placeholder_secondary_activation());
        else
            secondary.assign(num_layers, has_secondary
                                             ? ActivationConfig::from_json(layer_array["secondary_activation"])
                                             : default_secondary_activation());
        return;
    }
    // Per-layer modes. A single secondary value is shared, while an array is indexed by layer, and
    // a too-short array throws as soon as a gated layer reaches past its end.
    for (std::size_t j = 0; j < mode_value.size(); ++j)
    {
        const GatingMode mode = parse_gating_mode(mode_value[j].get<std::string>());
        modes.push_back(mode);
        if (mode == GatingMode::NONE)
        {
            secondary.push_back(placeholder_secondary_activation());
            continue;
        }
        if (!has_secondary)
        {
            secondary.push_back(default_secondary_activation());
            continue;
        }
        const json& secondary_value = layer_array["secondary_activation"];
        if (!secondary_value.is_array())
        {
            secondary.push_back(ActivationConfig::from_json(secondary_value));
            continue;
        }
        if (secondary_value.size() < j + 1)
            throw std::runtime_error(where + ": secondary_activation array size must be at least " +
                                     std::to_string(j + 1));
        secondary.push_back(ActivationConfig::from_json(secondary_value[j]));
    }
    // The length checks run after the loop. For example, ["gated", "none"] with
    // secondary_activation ["ReLU"] reads element 0 for layer 0, gives layer 1 the placeholder,
    // and then fails below because 1 != 2.
    if (modes.size() != num_layers)
        throw std::runtime_error(where + ": gating_mode array size (" + std::to_string(modes.size()) +
                                 ") must match dilations size (" + std::to_string(num_layers) + ")");
    // A secondary array must match the layer count exactly, even when some or all of its entries
    // are never read because their layers are "none".
    if (has_secondary && layer_array["secondary_activation"].is_array() &&
        layer_array["secondary_activation"].size() != num_layers)
        throw std::runtime_error(where + ": secondary_activation array size (" +
                                 std::to_string(layer_array["secondary_activation"].size()) +
                                 ") must match dilations size (" + std::to_string(num_layers) + ")");
}

LayerArrayParams read_layer_array(const json& source, std::size_t index)
{
    // Reads of absent keys through the index operator add nulls; they go to this copy only.
    json layer_array = source;
    // Every error raised while reading this array starts with this prefix.
    const std::string where = prefix(index);

    const int groups_input = integer_or(layer_array, "groups_input", 1);
    const int groups_input_mixin = integer_or(layer_array, "groups_input_mixin", 1);
    const int channels = integer_of(layer_array["channels"], "channels");
    // With no "bottleneck" key, the bottleneck equals the channel count.
    const int bottleneck = integer_or(layer_array, "bottleneck", channels);

    // Defaults to an active 1x1 with one group. When the key is present, both "active" and
    // "groups" are required.
    Layer1x1Params layer1x1{true, 1};
    if (layer_array.contains("layer1x1"))
    {
        // Reading through the const at() avoids inserting anything into the copy.
        const json& value = std::as_const(layer_array).at("layer1x1");
        layer1x1.active = required(value, "active").get<bool>();
        layer1x1.groups = integer_of(required(value, "groups"), "layer1x1.groups");
    }

    const int input_size = integer_of(layer_array["input_size"], "input_size");
    const int condition_size = integer_of(layer_array["condition_size"], "condition_size");

    int head_size = 0;
    // Stays 1 on the legacy path, which has no head kernel size of its own.
    int head_kernel_size = 1;
    bool head_bias = false;
    const auto head = layer_array.find("head");
    // A null "head" counts as absent, so the legacy keys are then required.
    if (head != layer_array.end() && !head->is_null())
    {
        if (!head->is_object())
            throw std::runtime_error(where + ": 'head' must be a JSON object");
        head_size = integer_of(head->at("out_channels"), "head.out_channels");
        head_kernel_size = integer_of(head->at("kernel_size"), "head.kernel_size");
        head_bias = head->at("bias").get<bool>();
        if (head_kernel_size < 1)
            throw std::runtime_error(where + ": head.kernel_size must be >= 1");
    }
    else
    {
        if (!layer_array.contains("head_size"))
            throw std::runtime_error(where + ": expected 'head' object with out_channels, kernel_size, and bias, or "
                                             "legacy 'head_size' and 'head_bias'");
        head_size = integer_of(layer_array["head_size"], "head_size");
        head_bias = std::as_const(layer_array).at("head_bias").get<bool>();
    }

    // With no "dilations" key the layer count is zero, so any non-empty kernel_sizes, activation
    // or gating_mode array fails its length check.
    const std::size_t num_layers =
        layer_array.contains("dilations") ? json_size(std::as_const(layer_array).at("dilations")) : 0;
    std::vector<int> kernel_sizes = read_kernel_sizes(layer_array, num_layers, where);
    std::vector<ActivationConfig> activation_configs = read_activations(layer_array, num_layers, where);
    std::vector<GatingMode> gating_modes;
    std::vector<ActivationConfig> secondary_configs;
    // Runs after the kernel sizes and activations, so an error in those is reported first.
    read_gating(layer_array, num_layers, where, gating_modes, secondary_configs);

    // Defaults to inactive, with output width equal to channels and one group. When the key is
    // present, all three fields are required.
    Head1x1Params head1x1{false, channels, 1};
    if (layer_array.contains("head1x1"))
    {
        const json& value = std::as_const(layer_array).at("head1x1");
        head1x1.active = required(value, "active").get<bool>();
        head1x1.out_channels = integer_of(required(value, "out_channels"), "head1x1.out_channels");
        head1x1.groups = integer_of(required(value, "groups"), "head1x1.groups");
    }

    // Each FiLM slot is read independently under its own key.
    const _FiLMParams conv_pre = read_film_params(layer_array, "conv_pre_film");
    const _FiLMParams conv_post = read_film_params(layer_array, "conv_post_film");
    const _FiLMParams mixin_pre = read_film_params(layer_array, "input_mixin_pre_film");
    const _FiLMParams mixin_post = read_film_params(layer_array, "input_mixin_post_film");
    const _FiLMParams activation_pre = read_film_params(layer_array, "activation_pre_film");
    const _FiLMParams activation_post = read_film_params(layer_array, "activation_post_film");
    const _FiLMParams layer1x1_post = read_film_params(layer_array, "layer1x1_post_film");
    const _FiLMParams head1x1_post = read_film_params(layer_array, "head1x1_post_film");

    // A post-1x1 FiLM needs the 1x1 it modulates.
    if (layer1x1_post.active && !layer1x1.active)
        throw std::runtime_error(where + ": layer1x1_post_film cannot be active when layer1x1.active is false");
    // Read last, although its count already fixed num_layers above.
    std::vector<int> dilations = integers_of(layer_array["dilations"], "dilations");

    // The order must follow the constructor's parameters. Several neighbours are plain ints or
    // _FiLMParams, so a swapped pair still compiles.
    return LayerArrayParams(input_size, condition_size, head_size, head_kernel_size, channels, bottleneck,
                            std::move(kernel_sizes), std::move(dilations), std::move(activation_configs),
                            std::move(gating_modes), head_bias, groups_input, groups_input_mixin, layer1x1, head1x1,
                            std::move(secondary_configs), conv_pre, conv_post, mixin_pre, mixin_post, activation_pre,
                            activation_post, layer1x1_post, head1x1_post);
}

// The optional in_channels is only checked. The result always takes the last layer array's
// head_size, so head_size 8 with in_channels 4 throws.
HeadParams read_head(const json& head, int last_head_size)
{
    if (head.is_object() && head.contains("in_channels") && !head.at("in_channels").is_null())
    {
        const int value = integer_of(head.at("in_channels"), "head.in_channels");
        if (value != last_head_size)
            throw std::runtime_error("WaveNet config: head.in_channels (" + std::to_string(value) +
                                     ") must equal last layer's head_size (" + std::to_string(last_head_size) + ")");
    }
    HeadParams params;
    params.in_channels = last_head_size;
    params.channels = integer_of(head.at("channels"), "head.channels");
    params.out_channels = integer_of(head.at("out_channels"), "head.out_channels");
    params.kernel_sizes = integers_of(head.at("kernel_sizes"), "head.kernel_sizes");
    params.activation = ActivationConfig::from_json(head.at("activation"));
    // Checked after every field has been read, so a missing key is reported before an empty list.
    if (params.kernel_sizes.empty())
        throw std::runtime_error("WaveNet config: head.kernel_sizes must be non-empty");
    return params;
}

// For example, (3, "kernel_sizes", 2) gives "LayerArrayParams: dilations size (3) must match
// kernel_sizes size (2)".
std::string list_mismatch(std::size_t dilations, const char* what, std::size_t other)
{
    return "LayerArrayParams: dilations size (" + std::to_string(dilations) + ") must match " + what + " size (" +
           std::to_string(other) + ")";
}
} // namespace

// Validates after every member is set, throwing std::invalid_argument, unlike the parser's
// runtime_error. It guards callers that build the parameters without read_layer_array.
LayerArrayParams::LayerArrayParams(int input_size_, int condition_size_, int head_size_, int head_kernel_size_,
                                   int channels_, int bottleneck_, const std::vector<int>&& kernel_sizes_,
                                   const std::vector<int>&& dilations_,
                                   const std::vector<activations::ActivationConfig>&& activation_configs_,
                                   const std::vector<GatingMode>&& gating_modes_, bool head_bias_, int groups_input_,
                                   int groups_input_mixin_, const Layer1x1Params& layer1x1_,
                                   const Head1x1Params& head1x1_,
                                   const std::vector<activations::ActivationConfig>&& secondary_activation_configs_,
                                   const _FiLMParams& conv_pre_film_, const _FiLMParams& conv_post_film_,
                                   const _FiLMParams& input_mixin_pre_film_, const _FiLMParams& input_mixin_post_film_,
                                   const _FiLMParams& activation_pre_film_, const _FiLMParams& activation_post_film_,
                                   const _FiLMParams& layer1x1_post_film_, const _FiLMParams& head1x1_post_film_)
    : input_size(input_size_), condition_size(condition_size_), head_size(head_size_),
      head_kernel_size(head_kernel_size_), channels(channels_), bottleneck(bottleneck_), kernel_sizes(kernel_sizes_),
      dilations(dilations_), activation_configs(activation_configs_), gating_modes(gating_modes_),
      head_bias(head_bias_), groups_input(groups_input_), groups_input_mixin(groups_input_mixin_), layer1x1(layer1x1_),
      head1x1(head1x1_), secondary_activation_configs(secondary_activation_configs_), conv_pre_film(conv_pre_film_),
      conv_post_film(conv_post_film_), input_mixin_pre_film(input_mixin_pre_film_),
      input_mixin_post_film(input_mixin_post_film_), activation_pre_film(activation_pre_film_),
      activation_post_film(activation_post_film_), layer1x1_post_film(layer1x1_post_film_),
      head1x1_post_film(head1x1_post_film_)
{
    // The dilations fix the layer count, and each per-layer list must match it.
    const std::size_t d = dilations.size();
    if (head_kernel_size < 1)
        throw std::invalid_argument("LayerArrayParams: head_kernel_size must be >= 1");
    if (kernel_sizes.empty())
        throw std::invalid_argument("LayerArrayParams: kernel_sizes must not be empty");
    if (d != kernel_sizes.size())
        throw std::invalid_argument(list_mismatch(d, "kernel_sizes", kernel_sizes.size()));
    if (d != activation_configs.size())
        throw std::invalid_argument(list_mismatch(d, "activation_configs", activation_configs.size()));
    if (d != gating_modes.size())
        throw std::invalid_argument(list_mismatch(d, "gating_modes", gating_modes.size()));
    if (d != secondary_activation_configs.size())
        throw std::invalid_argument(
            list_mismatch(d, "secondary_activation_configs", secondary_activation_configs.size()));
}

WaveNetConfig parse_config_json(const nlohmann::json& config, double expected_sample_rate)
{
    WaveNetConfig result;

    const auto condition = config.find("condition_dsp");
    if (condition != config.end() && !condition->is_null())
    {
        // The stored pointer addresses the element inside config, so config must outlive the
        // result and stay unmodified while condition_dsp is in use.
        result.condition_dsp = &*condition;
        const double condition_rate = expected_sample_rate_of(*condition);
        // The rates must compare exactly equal. Written as a negated equality, so a NaN on either
        // side also throws.
        if (!(condition_rate == expected_sample_rate))
        {
            std::ostringstream message;
            message << "Condition DSP expected sample rate (" << condition_rate
                    << ") doesn't match WaveNet expected sample rate (" << expected_sample_rate << "!\n";
            throw std::runtime_error(message.str());
        }
    }

    // A missing "layers" key fails in the JSON library before any layer array is read.
    const json& layers = required(config, "layers");
    const std::size_t num_arrays = json_size(layers);
    for (std::size_t i = 0; i < num_arrays; ++i)
        result.layer_arrays.push_back(read_layer_array(layers[i], i));

    // A null "head" counts as no head.
    result.with_head = config.contains("head") && !config["head"].is_null();
    result.head_scale = required(config, "head_scale").get<float>();
    result.in_channels = integer_or(config, "in_channels", 1);
    // Checked only after head_scale and in_channels are read, so a config missing head_scale fails
    // on that key first.
    if (result.layer_arrays.empty())
        throw std::runtime_error("WaveNet config requires at least one layer array");

    if (result.with_head)
        result.head_params = read_head(config["head"], result.layer_arrays.back().head_size);
    return result;
}
} // namespace wavenet
} // namespace neural
