#pragma once

#include <Eigen/Dense>

#include <memory>
#include <optional>
#include <vector>

#include "neural/activations.h"
#include "neural/conv1d.h"
#include "neural/conv1x1.h"
#include "neural/film.h"
#include "neural/gating_activations.h"
#include "neural/model.h"
#include "neural/wavenet_config.h"

namespace neural
{
namespace wavenet
{
using Matrix = Eigen::Matrix<float, -1, -1, 0, -1, -1>;

// The parameters of one layer, cut from its layer array's lists.
struct LayerParams
{
    int condition_size;
    int channels;
    int bottleneck;
    int kernel_size;
    int dilation;
    activations::ActivationConfig activation_config;
    GatingMode gating_mode;
    int groups_input;
    int groups_input_mixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    activations::ActivationConfig secondary_activation_config;
    _FiLMParams conv_pre_film;
    _FiLMParams conv_post_film;
    _FiLMParams input_mixin_pre_film;
    _FiLMParams input_mixin_post_film;
    _FiLMParams activation_pre_film;
    _FiLMParams activation_post_film;
    _FiLMParams layer1x1_post_film;
    _FiLMParams head1x1_post_film;
};

namespace detail
{
class Layer
{
public:
    explicit Layer(const LayerParams& params);
    Layer(Layer&&) = default;
    Layer& operator=(Layer&&) = default;

    long GetNumWeights() const;
    void set_weights_(std::vector<float>::iterator& weights);
    void SetMaxBufferSize(int max_frames);

    // Leaves the residual output in GetOutputNextLayer() and the head contribution in GetHeadOutput().
    void Process(const Matrix& input, const Matrix& condition, int num_frames);

    const Matrix& GetOutputNextLayer() const { return _output_next_layer; }
    // The rows that this layer adds to its array's head accumulator.
    const Matrix& GetHeadOutput() const { return _head_from_conv_sum ? _conv_sum : _output_head; }
    int GetChannels() const { return _conv.get_in_channels(); }
    int GetHeadOutputChannels() const;

private:
    Conv1D _conv;
    Conv1x1 _input_mixin;
    std::unique_ptr<Conv1x1> _layer1x1;
    std::unique_ptr<Conv1x1> _head1x1;
    Matrix _conv_sum;
    Matrix _output_next_layer;
    Matrix _output_head;
    std::shared_ptr<activations::Activation> _activation;
    GatingMode _gating_mode;
    int _bottleneck;
    bool _head_from_conv_sum;
    std::unique_ptr<gating_activations::GatingActivation> _gating_activation;
    std::unique_ptr<gating_activations::BlendingActivation> _blending_activation;
    std::unique_ptr<FiLM> _conv_pre_film;
    std::unique_ptr<FiLM> _conv_post_film;
    std::unique_ptr<FiLM> _input_mixin_pre_film;
    std::unique_ptr<FiLM> _input_mixin_post_film;
    std::unique_ptr<FiLM> _activation_pre_film;
    std::unique_ptr<FiLM> _activation_post_film;
    std::unique_ptr<FiLM> _layer1x1_post_film;
    std::unique_ptr<FiLM> _head1x1_post_film;
};

class LayerArray
{
public:
    explicit LayerArray(const LayerArrayParams& params);

    long GetNumWeights() const;
    void set_weights_(std::vector<float>::iterator& weights);
    void SetMaxBufferSize(int max_frames);

    // The caller prepares the head accumulator (GetHeadInputs()) before the call.
    void ProcessInner(const Matrix& layer_inputs, const Matrix& condition, int num_frames);

    Matrix& GetHeadInputs() { return _head_inputs; }
    const Matrix& GetLayerOutputs() const { return _layer_outputs; }
    const Matrix& GetHeadOutputs() const { return _head_rechannel.GetOutput(); }
    int GetHeadInputSize() const { return _head_input_size; }
    int GetChannels() const { return _rechannel.get_out_channels(); }
    int GetHeadSize() const { return _head_rechannel.get_out_channels(); }

private:
    Conv1x1 _rechannel;
    std::vector<Layer> _layers;
    Matrix _layer_outputs;
    Matrix _head_inputs;
    Conv1D _head_rechannel;
    int _head_input_size;
};

// The convolutions after the last layer array; activation k runs before convolution k.
class Head
{
public:
    explicit Head(const HeadParams& params);

    long GetNumWeights() const;
    void set_weights_(std::vector<float>::iterator& weights);
    void SetMaxBufferSize(int max_frames);
    void Process(Matrix& input, int num_frames);

    const Matrix& GetOutput() const { return _layers.back().GetOutput(); }
    int GetReceptiveSpan() const;

private:
    std::vector<Conv1D> _layers;
    std::vector<std::shared_ptr<activations::Activation>> _activations;
    int _in_channels;
    int _out_channels;
};
} // namespace detail

// Loads a WaveNet's condition model from its object. One that reads another number of channels than the
// WaveNet of `in_channels` is refused from its configuration, before it is built.
std::unique_ptr<DSP> load_condition_dsp(const nlohmann::json& model, int in_channels);

class WaveNet : public DSP
{
public:
    // Builds the model, loads every weight and checks that the stream holds exactly the weights the
    // model reads. Throws on any inconsistent configuration.
    WaveNet(int in_channels, const std::vector<LayerArrayParams>& layer_array_params, float head_scale, bool with_head,
            std::optional<HeadParams> head_params, std::vector<float> weights, std::unique_ptr<DSP> condition_dsp,
            double sample_rate);

    // Before the first sizing the output is silence; longer blocks than the prepared size run in
    // pieces of that size, with their history kept.
    void process(double** input, double** output, int num_frames) override;
    int GetPrewarmSamples() override { return _prewarm_samples; }
    void SetPrewarmOnReset(bool prewarm) override;
    void SetMaxBufferSize(int size) override;

protected:
    virtual void _process_condition(int num_frames);
    virtual void _set_condition_array(double** input, int num_frames);
    virtual int _get_condition_dim() const { return num_input_channels; }

private:
    void _process_block_(double** input, double** output, int num_frames);
    void _check_layer_array_(std::size_t index, const LayerArrayParams& params) const;
    void _load_weights_(std::vector<float>& weights);

    Matrix _condition_input;
    Matrix _condition_output;
    std::unique_ptr<DSP> _condition_dsp;
    std::vector<std::vector<double>> _condition_dsp_input_buffers;
    std::vector<std::vector<double>> _condition_dsp_output_buffers;
    std::vector<double*> _condition_dsp_input_ptrs;
    std::vector<double*> _condition_dsp_output_ptrs;
    std::vector<detail::LayerArray> _layer_arrays;
    float _head_scale;
    std::unique_ptr<detail::Head> _post_stack_head;
    Matrix _post_stack_head_input;
    int _prewarm_samples = 0;
    // Channel pointers offset into the caller's arrays, for blocks processed in pieces.
    std::vector<double*> _piece_input_ptrs;
    std::vector<double*> _piece_output_ptrs;
};
} // namespace wavenet
} // namespace neural
