#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/builtin_architectures.h"
#include "neural/loader.h"
#include "neural/model.h"
#include "neural/wavenet_a2_fast.h"
#include "neural/wavenet_config.h"
#include "tests/neural/model_file.h"

namespace wavenet_test
{
using nlohmann::json;

// One array of `channels` channels with the given kernel sizes and dilations, a plain activation,
// the layer 1x1 on and a one-channel head rechannel of kernel size 1 with bias.
inline json layer_array(int channels, const std::vector<int>& kernel_sizes, const std::vector<int>& dilations,
                        const json& activation = "ReLU")
{
    return {{"input_size", 1},
            {"condition_size", 1},
            {"channels", channels},
            {"bottleneck", channels},
            {"kernel_sizes", kernel_sizes},
            {"dilations", dilations},
            {"activation", activation},
            {"layer1x1", {{"active", true}, {"groups", 1}}},
            {"head", {{"out_channels", 1}, {"kernel_size", 1}, {"bias", true}}}};
}

inline json wavenet_config(const json& layer_arrays)
{
    return {{"layers", layer_arrays}, {"head", nullptr}, {"head_scale", 1.0}};
}

// The configuration of a factory submodel: the one shape of the fast path.
inline json factory_config(int channels)
{
    json activation = json::array();
    for (int i = 0; i < 23; ++i)
        activation.push_back({{"type", "LeakyReLU"}, {"negative_slope", 0.01}});
    json film = {{"active", false}, {"shift", true}};
    json array = {{"input_size", 1},
                  {"condition_size", 1},
                  {"head", {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}}},
                  {"channels", channels},
                  {"bottleneck", channels},
                  {"kernel_sizes", neural::wavenet::a2_fast::kKernelSizes},
                  {"dilations", neural::wavenet::a2_fast::kDilations},
                  {"activation", activation},
                  {"gating_mode", std::vector<std::string>(23, "none")},
                  {"secondary_activation", std::vector<json>(23, nullptr)},
                  {"layer1x1", {{"active", true}, {"groups", 1}}},
                  {"head1x1", {{"active", false}, {"out_channels", 1}, {"groups", 1}}},
                  {"slimmable", nullptr}};
    for (const char* key : {"conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
                            "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film"})
        array[key] = film;
    return {{"layers", json::array({array})}, {"head", nullptr}, {"head_scale", 0.02}};
}

inline json model_object(const std::string& architecture, const json& config, const std::vector<float>& weights,
                         double sample_rate = 48000.0)
{
    return neural_test::model_file(architecture, config, weights, sample_rate);
}

// Builds the general WaveNet of a configuration, whatever its shape.
inline std::unique_ptr<neural::DSP> build_general(const json& config, const std::vector<float>& weights,
                                                  double sample_rate = 48000.0)
{
    neural::register_builtin_architectures();
    return neural::wavenet::parse_config_json(config, sample_rate).create(weights, sample_rate);
}

// The message of the exception that building throws, or "" when it builds.
inline std::string build_failure(const json& config, const std::vector<float>& weights)
{
    try
    {
        build_general(config, weights);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

// The number of weights a general WaveNet of this configuration reads, taken from the refusal of a
// stream that is far too long.
inline std::size_t weight_count(const json& config)
{
    const std::string message = build_failure(config, std::vector<float>(1000000, 0.0f));
    const std::string lead = "Weight mismatch: assigned ";
    if (message.rfind(lead, 0) != 0)
        throw std::runtime_error("unexpected refusal: " + message);
    return static_cast<std::size_t>(std::stoul(message.substr(lead.size())));
}
} // namespace wavenet_test
