#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/container.h"
#include "neural/loader.h"
#include "neural/model.h"
#include "neural/wavenet_config.h"

namespace neural
{
namespace slimmable_wavenet
{
// Refers to the configuration rather than copying it (with any condition model nested in it), so the
// configuration must outlive it, as it does during the one load a configuration serves.
class SlimmableWavenetConfig : public ModelConfig
{
public:
    SlimmableWavenetConfig(const nlohmann::json& config, double expected_sample_rate);
    SlimmableWavenetConfig(nlohmann::json&& config, double) = delete; // would outlive its configuration

    std::unique_ptr<DSP> create(std::vector<float> weights, double expected_sample_rate) override;
    ChannelCounts channel_counts() const override;

private:
    // The WaveNet configuration: the "model" object when there is one, else the whole configuration.
    const nlohmann::json& _wavenet_config() const;

    const nlohmann::json& _config;
    double _expected_sample_rate;
};

// A WaveNet whose layer arrays can run with fewer channels than they were trained with. A size
// request builds a WaveNet of the leading channels on the requesting thread and stages it; the audio
// thread takes it over at its next block without waiting for the build.
class SlimmableWavenet : public DSP, public SlimmableModel
{
public:
    struct StagedSlimModel
    {
        std::shared_ptr<DSP> model;
        std::vector<int> channels;
    };

    // Throws std::runtime_error for inconsistent channel lists or an unsupported configuration.
    SlimmableWavenet(int in_channels, std::vector<wavenet::LayerArrayParams> layer_arrays,
                     std::vector<std::vector<int>> per_array_allowed_channels, float head_scale, bool with_head,
                     nlohmann::json condition_config, std::vector<float> full_weights, double sample_rate);

    // Silence when there is no model to run.
    void process(double** input, double** output, int num_frames) override;
    void prewarm() override;
    int GetPrewarmSamples() override { return 0; }
    void Reset(double sample_rate, int block_size) override;
    void SetPrewarmOnReset(bool prewarm) override;

    // Sizes outside [0, 1] are clamped; a NaN asks for the full size.
    void SetSlimmableSize(double size) override;
    std::vector<double> GetSlimmableSizeBreakpoints() const override;

    // The channel counts of the model that `process` runs; read on the audio thread only.
    const std::vector<int>& GetActiveChannels() const { return _active_channels; }

private:
    std::vector<int> _target_for_size(double size) const;
    std::unique_ptr<DSP> _create_wavenet_for_channels(const std::vector<int>& target) const;
    // Learns whether the audio thread has taken the last staged model over.
    void _settle_staged_();

    std::vector<wavenet::LayerArrayParams> _layer_arrays;
    std::vector<std::vector<int>> _per_array_allowed_channels;
    int _in_channels;
    float _head_scale;
    bool _with_head;
    nlohmann::json _condition_config;
    std::vector<float> _full_weights;
    std::shared_ptr<DSP> _active_model;
    std::shared_ptr<StagedSlimModel> _staged;
    std::vector<int> _active_channels;

    // Everything below belongs to the threads that size and reset the model, never to `process`.
    std::mutex _control_mutex;
    int _reset_block_size = 0;
    double _reset_sample_rate = 0.0;
    // What the audio thread runs once nothing is staged, and what was staged last (if not yet known
    // to be taken over).
    std::vector<int> _committed_channels;
    std::optional<std::vector<int>> _pending_channels;
};
} // namespace slimmable_wavenet
} // namespace neural
