#pragma once

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

#include "neural/activations.h"
#include "neural/conv1d.h"
#include "neural/loader.h"
#include "neural/model.h"

namespace neural::convnet
{
using Matrix = Eigen::Matrix<float, -1, -1, 0, -1, -1>;
using Vector = Eigen::Matrix<float, -1, 1, 0, -1, 1>;

// One stage: a kernel-size-2 dilated convolution, an optional batch normalisation folded into a
// per-channel scale and offset, and an activation, all applied in place on the convolution's output.
class ConvNetBlock
{
public:
    // Sizes the convolution (its bias is present only without batch normalisation) and takes the
    // activation; throws as the convolution does for an invalid shape.
    void set_size_(int in_channels, int out_channels, int dilation, bool batchnorm,
                   const activations::ActivationConfig& activation, int groups);
    // Reads the convolution's weights, then with batch normalisation the running mean, running
    // variance, weight, bias (one per channel each) and epsilon.
    void set_weights_(std::vector<float>::iterator& weights);
    long GetNumWeights() const;

    void SetMaxBufferSize(int max_frames);
    void Process(const Conv1D::InputView& input, int num_frames);
    const Matrix& GetOutput() const { return conv.GetOutput(); }
    int get_out_channels() const { return conv.get_out_channels(); }

private:
    Conv1D conv;
    Vector batchnorm_scale;
    Vector batchnorm_offset;
    bool batchnorm = false;
    std::shared_ptr<activations::Activation> activation;
};

struct _Head
{
    Matrix weight;
    Vector bias;
};

// A stack of dilated convolution blocks followed by a linear head. The receptive field, one plus
// the sum of the dilations, is also the prewarm length.
class ConvNet : public Buffer
{
public:
    // Throws std::runtime_error for an empty or non-positive dilation list, a non-positive width,
    // an invalid convolution shape, a weight count other than the configuration needs, or histories
    // beyond kMaxHistoryValues, all before allocating.
    ConvNet(int in_channels, int out_channels, int channels, const std::vector<int>& dilations, bool batchnorm,
            const activations::ActivationConfig& activation, int groups, std::vector<float> weights,
            double expectedSampleRate);

    // Blocks longer than the prepared size are run in chunks of that size; before any sizing the
    // output is silence.
    void process(double** input, double** output, int num_frames) override;
    int GetPrewarmSamples() override { return prewarm_samples; }
    // Sizes every block for `size` frames and clears the history; a negative size is refused.
    void SetMaxBufferSize(int size) override;

private:
    void _process_chunk_(double** input, double** output, int num_frames);

    std::vector<ConvNetBlock> blocks;
    Matrix block_input;
    Matrix head_output;
    _Head head;
    int prewarm_samples = 0;
    std::vector<double*> input_chunk;
    std::vector<double*> output_chunk;
};

class ConvNetConfig : public ModelConfig
{
public:
    std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) override;
    ChannelCounts channel_counts() const override { return {in_channels, out_channels}; }

    int channels = 0;
    std::vector<int> dilations;
    bool batchnorm = false;
    activations::ActivationConfig activation;
    int groups = 1;
    int in_channels = 1;
    int out_channels = 1;
};

// Reads "channels", "dilations", "batchnorm", "activation" and the optional "groups",
// "in_channels" and "out_channels" (1 each); the sample rate is not used.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sample_rate);
} // namespace neural::convnet
