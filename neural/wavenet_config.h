#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/activations.h"
#include "neural/loader.h"
#include "neural/model.h"

namespace neural
{
namespace wavenet
{
enum class GatingMode : int
{
    NONE = 0,
    GATED = 1,
    BLENDED = 2
};

// One optional feature-wise modulation of a layer.
struct _FiLMParams
{
    bool active = false;
    bool shift = false;
    int groups = 1;
};

// The pointwise layer from a layer's bottleneck back onto its residual channels.
struct Layer1x1Params
{
    bool active = true;
    int groups = 1;
};

// The pointwise layer from a layer's bottleneck to its head contribution.
struct Head1x1Params
{
    bool active = false;
    int out_channels = 0;
    int groups = 1;
};

struct LayerArrayParams
{
    // Stores every argument and checks that the per-layer lists agree in length.
    LayerArrayParams(int input_size_, int condition_size_, int head_size_, int head_kernel_size_, int channels_,
                     int bottleneck_, const std::vector<int>&& kernel_sizes_, const std::vector<int>&& dilations_,
                     const std::vector<activations::ActivationConfig>&& activation_configs_,
                     const std::vector<GatingMode>&& gating_modes_, bool head_bias_, int groups_input_,
                     int groups_input_mixin_, const Layer1x1Params& layer1x1_, const Head1x1Params& head1x1_,
                     const std::vector<activations::ActivationConfig>&& secondary_activation_configs_,
                     const _FiLMParams& conv_pre_film_, const _FiLMParams& conv_post_film_,
                     const _FiLMParams& input_mixin_pre_film_, const _FiLMParams& input_mixin_post_film_,
                     const _FiLMParams& activation_pre_film_, const _FiLMParams& activation_post_film_,
                     const _FiLMParams& layer1x1_post_film_, const _FiLMParams& head1x1_post_film_);

    int input_size;
    int condition_size;
    int head_size;
    int head_kernel_size;
    int channels;
    int bottleneck;
    std::vector<int> kernel_sizes;
    std::vector<int> dilations;
    std::vector<activations::ActivationConfig> activation_configs;
    std::vector<GatingMode> gating_modes;
    bool head_bias;
    int groups_input;
    int groups_input_mixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    std::vector<activations::ActivationConfig> secondary_activation_configs;
    _FiLMParams conv_pre_film;
    _FiLMParams conv_post_film;
    _FiLMParams input_mixin_pre_film;
    _FiLMParams input_mixin_post_film;
    _FiLMParams activation_pre_film;
    _FiLMParams activation_post_film;
    _FiLMParams layer1x1_post_film;
    _FiLMParams head1x1_post_film;
};

// The optional head after the last layer array.
struct HeadParams
{
    int in_channels = 0;
    int channels = 0;
    int out_channels = 0;
    std::vector<int> kernel_sizes;
    activations::ActivationConfig activation;
};

// Refers to the condition model's object in the configuration, so the configuration must outlive it, as it
// does during the one load a configuration serves.
class WaveNetConfig : public ModelConfig
{
public:
    // Loads the condition model, if any, then builds the WaveNet around it.
    std::unique_ptr<DSP> create(std::vector<float> weights, double expected_sample_rate) override;
    ChannelCounts channel_counts() const override;

    int in_channels = 1;
    std::vector<LayerArrayParams> layer_arrays;
    float head_scale = 1.0f;
    bool with_head = false;
    std::optional<HeadParams> head_params;
    // The "condition_dsp" model object, or null without one.
    const nlohmann::json* condition_dsp = nullptr;
};

// Reads and validates a "WaveNet" configuration, its condition model's rate included; builds nothing.
WaveNetConfig parse_config_json(const nlohmann::json& config, double expected_sample_rate);
} // namespace wavenet
} // namespace neural
