#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "neural/loader.h"
#include "neural/model.h"

namespace neural
{
namespace lstm
{
class LSTMConfig : public ModelConfig
{
public:
    LSTMConfig(int numLayers, int inputSize, int hiddenSize, int inChannels, int outChannels);
    std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) override;
    ChannelCounts channel_counts() const override { return {in_channels, out_channels}; }

private:
    int num_layers;
    int input_size;
    int hidden_size;
    int in_channels;
    int out_channels;
};

// Reads "num_layers", "input_size", "hidden_size", "in_channels" and "out_channels".
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expectedSampleRate);

// One layer: gates in blocks of H rows (input, forget, cell candidate, output).
class LSTMCell
{
public:
    // Reads weights, bias, initial hidden state and initial cell state, advancing `weights`.
    LSTMCell(int inputSize, int hiddenSize, std::vector<float>::iterator& weights);

    // One step on the first I values of x.
    void process_(const Eigen::VectorXf& x);
    // The hidden state after the latest step.
    Eigen::Ref<const Eigen::VectorXf> get_hidden_state() const;

private:
    int input_size;
    int hidden_size;
    Eigen::MatrixXf weight_matrix;
    Eigen::VectorXf bias;
    Eigen::VectorXf input_and_hidden;
    Eigen::VectorXf gates;
    Eigen::VectorXf cell_state;
};

// A stack of LSTM cells run one frame at a time, then a linear head to the output channels.
class LSTM : public DSP
{
public:
    LSTM(int numLayers, int inputSize, int hiddenSize, int inChannels, int outChannels, std::vector<float>& weights,
         double expectedSampleRate);

    void process(double** input, double** output, int num_frames) override;
    int GetPrewarmSamples() override;

private:
    void _process_sample();

    Eigen::MatrixXf head_weight;
    Eigen::VectorXf head_bias;
    std::vector<LSTMCell> cells;
    Eigen::VectorXf hidden_copy;
    Eigen::VectorXf input_vector;
    Eigen::VectorXf output_vector;
};
} // namespace lstm
} // namespace neural
