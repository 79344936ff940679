// At -O3 GCC reports possible null dereferences inside the JSON library's number conversions when
// they are inlined into the lookups below; the library tests the value's type first.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "neural/wavenet_parser.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "neural/json_integer.h"
#include "neural/slimmable_wavenet.h"
#include "neural/wavenet_a2_fast.h"
#include "neural/wavenet_config.h"

namespace neural
{
namespace wavenet
{
namespace
{
using nlohmann::json;

// The eight FiLM keys of a layer array; is_a2_shape rejects the configuration unless film_inactive
// holds for every one of them.
constexpr const char* kFilmKeys[] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                                     "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                     "layer1x1_post_film",    "head1x1_post_film"};

// The JSON library's lookup with a default: the default when the key is absent, else the value
// converted (a type error when it cannot be, or when `object` is not an object; an int by integer_of).
template <typename T>
T value_or(const json& object, const char* key, const T& fallback)
{
    if constexpr (std::is_same_v<T, int>)
        return integer_or(object, key, fallback);
    else
    {
        // On a non-object, find would find nothing and quietly give the fallback, whereas the
        // library's value() throws its type error, so a malformed container is reported rather
        // than read as empty.
        if (!object.is_object())
            return object.value(key, fallback);
        const auto it = object.find(key);
        // A key that is present but holds null is not treated as absent here: get<T> must convert
        // it or throw.
        return it == object.end() ? fallback : it->template get<T>();
    }
}

// A missing key and an explicit null both count as unset. On a non-object, find returns end, so
// that counts as unset too.
bool absent_or_null(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null();
}

// Only an array qualifies. An empty array passes, since no element fails.
bool all_none_strings(const json& value)
{
    if (!value.is_array())
        return false;
    for (const auto& element : value)
        if (!element.is_string() || element.get<std::string>() != "none")
            return false;
    return true;
}

// As all_none_strings, but every element must be null; an empty array passes.
bool all_null(const json& value)
{
    if (!value.is_array())
        return false;
    for (const auto& element : value)
        if (!element.is_null())
            return false;
    return true;
}

// Absent, null, false, or an object whose "active" is false or missing count as inactive. Any
// other form, such as true, a number or a string, counts as active and so keeps the configuration
// off the fast path.
bool film_inactive(const json& layer_array, const char* key)
{
    const auto it = layer_array.find(key);
    if (it == layer_array.end() || it->is_null())
        return true;
    if (it->is_boolean())
        return !it->get<bool>();
    if (it->is_object())
        return !value_or(*it, "active", false);
    return false;
}

template <std::size_t N>
bool integers_match(const json& layer_array, const char* key, const std::array<int, N>& expected)
{
    const auto it = layer_array.find(key);
    if (it == layer_array.end() || !it->is_array() || it->size() != N)
        return false;
    for (std::size_t i = 0; i < N; ++i)
    {
        const json& element = (*it)[i];
        if (!element.is_number_integer() || integer_of(element, key) != expected[i])
            return false;
    }
    return true;
}

// One activation per kernel size, each a LeakyReLU whose slope lies within 1e-7 of 0.01. A missing
// slope reads as 0 and fails. The negated comparison also rejects NaN, since NaN <= x is false.
bool activations_match(const json& layer_array)
{
    const auto it = layer_array.find("activation");
    if (it == layer_array.end() || !it->is_array() || it->size() != a2_fast::kKernelSizes.size())
        return false;
    for (const auto& element : *it)
    {
        if (!element.is_object() || value_or(element, "type", std::string()) != "LeakyReLU")
            return false;
        const float slope = value_or(element, "negative_slope", 0.0f);
        if (!(std::fabs(slope - 0.01f) <= 1e-7f))
            return false;
    }
    return true;
}

// An absent or null list passes. Otherwise the predicate runs first and rejects non-arrays, so the
// size is compared only for arrays.
bool layer_list_matches(const json& layer_array, const char* key, bool (*predicate)(const json&))
{
    const auto it = layer_array.find(key);
    if (it == layer_array.end() || it->is_null())
        return true;
    return predicate(*it) && it->size() == a2_fast::kKernelSizes.size();
}

// The first non-empty slimming method of the layer arrays; empty when none asks for slicing.
std::string slimmable_method(const json& config)
{
    const auto layers = config.find("layers");
    if (layers == config.end() || !layers->is_array())
        return {};
    // Entries that are not objects, and slimmable values that are not objects, are skipped. A
    // "method" that is not a string throws through value_or.
    for (const auto& layer_array : *layers)
    {
        if (!layer_array.is_object())
            continue;
        const auto slimmable = layer_array.find("slimmable");
        if (slimmable == layer_array.end() || !slimmable->is_object())
            continue;
        std::string method = value_or(*slimmable, "method", std::string());
        if (!method.empty())
            return method;
    }
    return {};
}
} // namespace

namespace a2_fast
{
bool is_a2_shape(const nlohmann::json& config, int* channels)
{
    const auto layers = config.find("layers");
    // Exactly one layer array; zero or two arrays take the general path.
    if (layers == config.end() || !layers->is_array() || layers->size() != 1)
        return false;
    if (!absent_or_null(config, "head"))
        return false;
    // head_scale must be present and numeric; its value is not checked.
    const auto head_scale = config.find("head_scale");
    if (head_scale == config.end() || !head_scale->is_number())
        return false;
    if (value_or(config, "in_channels", 1) != 1)
        return false;

    const json& layer_array = (*layers)[0];
    if (value_or(layer_array, "input_size", 0) != 1 || value_or(layer_array, "condition_size", 0) != 1)
        return false;
    const int channel_count = value_or(layer_array, "channels", 0);
    // The bottleneck must equal the channel count, and that count must be 3 or 8. For example,
    // channels 8 with bottleneck 8 passes, and channels 8 with bottleneck 4 fails.
    if (value_or(layer_array, "bottleneck", 0) != channel_count || (channel_count != 8 && channel_count != 3))
        return false;
    if (!integers_match(layer_array, "kernel_sizes", kKernelSizes) ||
        !integers_match(layer_array, "dilations", kDilations))
        return false;
    if (!activations_match(layer_array))
        return false;
    if (!layer_list_matches(layer_array, "gating_mode", all_none_strings) ||
        !layer_list_matches(layer_array, "secondary_activation", all_null))
        return false;

    const auto head1x1 = layer_array.find("head1x1");
    if (head1x1 != layer_array.end() && head1x1->is_object() && value_or(*head1x1, "active", false))
        return false;
    const auto layer1x1 = layer_array.find("layer1x1");
    // layer1x1 must be an object explicitly marked active; groups defaults to 1 when absent.
    if (layer1x1 == layer_array.end() || !layer1x1->is_object() || !value_or(*layer1x1, "active", false) ||
        integer_or(*layer1x1, "groups", 1, "layer1x1.groups") != 1)
        return false;
    const auto head = layer_array.find("head");
    // The head must be an object with out_channels 1, kernel_size 16 and bias true. Missing fields
    // read as 0 or false and fail.
    if (head == layer_array.end() || !head->is_object() ||
        integer_or(*head, "out_channels", 0, "head.out_channels") != 1 ||
        integer_or(*head, "kernel_size", 0, "head.kernel_size") != 16 || !value_or(*head, "bias", false))
        return false;
    for (const char* key : kFilmKeys)
        if (!film_inactive(layer_array, key))
            return false;
    if (value_or(layer_array, "groups_input", 1) != 1 || value_or(layer_array, "groups_input_mixin", 1) != 1)
        return false;
    // A slimmable object whose method is empty gets past create_config's slimmable check but is
    // still refused here.
    if (!absent_or_null(layer_array, "slimmable"))
        return false;
    // The fast path has no condition model: its condition is the input itself.
    if (!absent_or_null(config, "condition_dsp"))
        return false;

    // The channel count is written only on success, so a false result leaves the caller's value
    // untouched.
    if (channels != nullptr)
        *channels = channel_count;
    return true;
}

std::unique_ptr<ModelConfig> create_a2_fast_config(const nlohmann::json& config)
{
    int channels = 0;
    // The shape is checked again, so a direct call cannot build the fast path from a mismatched
    // configuration.
    if (!is_a2_shape(config, &channels))
        throw std::runtime_error("create_a2_fast_config: config does not match A2 shape");
    return std::make_unique<A2FastConfig>(channels);
}
} // namespace a2_fast

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expected_sample_rate)
{
    // The slimmable method is tested first, so a slimmable configuration never reaches the
    // fast-path test. An unknown method throws instead of falling back. With no method, the fast
    // path is tried before the general parse.
    const std::string method = slimmable_method(config);
    if (method == "slice_channels_uniform")
        return std::make_unique<slimmable_wavenet::SlimmableWavenetConfig>(config, expected_sample_rate);
    if (!method.empty())
        throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
    if (a2_fast::is_a2_shape(config, nullptr))
        return a2_fast::create_a2_fast_config(config);
    return std::make_unique<WaveNetConfig>(parse_config_json(config, expected_sample_rate));
}

namespace
{
// Constructed during static initialisation of this file, so create_config is handed to
// ConfigParserHelper under "WaveNet" before any code in this file runs.
const ConfigParserHelper register_wavenet("WaveNet", create_config);
} // namespace
} // namespace wavenet
} // namespace neural
