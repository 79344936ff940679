/*
 * Builds and runs a stacked LSTM model from a flat weight list. The "LSTM" parser reads the sizes
 * into an LSTMConfig, and its create builds an LSTM. That constructor checks the weight count,
 * then lets each LSTMCell take its block of weights through one shared iterator before the output
 * head reads the rest. At run time each frame's input channels feed the first layer, each layer
 * hands its hidden state to the next, and a linear head maps the last hidden state to the output
 * channels. Cells keep their hidden and cell state between calls, so frames must be processed in
 * order.
 */
#include "neural/lstm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "neural/json_integer.h"
#include "neural/optional_key.h"

namespace neural
{
namespace lstm
{
namespace
{
float sigmoid(const float x) { return 1.0f / (expf(-x) + 1.0f); }

// Takes the iterator by reference and post-increments it, so the cells and then the head walk one
// shared position through the weights.
float read_weight(std::vector<float>::iterator& weights) { return *(weights++); }

// Counted in double: configurations with absurd sizes must be refused, not overflow.
double expected_weight_count(const int numLayers, const int inputSize, const int hiddenSize, const int outChannels)
{
    const double H = hiddenSize;
    double count = 0.0;
    for (int layer = 0; layer < numLayers; ++layer)
    {
        const double I = layer == 0 ? inputSize : hiddenSize;
        // Per layer this counts 4H(I+H) matrix entries, 4H biases, and H each for the initial
        // hidden and cell states. With one layer, I = 1, H = 2 and one output: 4·2·3 + 12 = 36,
        // plus 2 head weights and 1 head bias gives 39.
        count += 4.0 * H * (I + H) + 6.0 * H;
    }
    return count + outChannels * H + outChannels;
}

// Registers during static initialization; registering "LSTM" a second time would throw at that
// point.
const ConfigParserHelper registration("LSTM", create_config);
} // namespace

LSTMConfig::LSTMConfig(const int numLayers, const int inputSize, const int hiddenSize, const int inChannels,
                       const int outChannels)
    : num_layers(numLayers), input_size(inputSize), hidden_size(hiddenSize), in_channels(inChannels),
      out_channels(outChannels)
{
}

std::unique_ptr<DSP> LSTMConfig::create(std::vector<float> weights, const double expectedSampleRate)
{
    return std::make_unique<LSTM>(num_layers, input_size, hidden_size, in_channels, out_channels, weights,
                                  expectedSampleRate);
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double /*expectedSampleRate*/)
{
    const int numLayers = integer_of(config.at("num_layers"), "num_layers");
    const int inputSize = integer_of(config.at("input_size"), "input_size");
    const int hiddenSize = integer_of(config.at("hidden_size"), "hidden_size");
    // Channel counts default to 1 when absent. The expected sample rate is ignored here and passed
    // to create instead.
    const int inChannels = optional_key(config, "in_channels", 1);
    const int outChannels = optional_key(config, "out_channels", 1);
    return std::make_unique<LSTMConfig>(numLayers, inputSize, hiddenSize, inChannels, outChannels);
}

// The 4H × (I+H) matrix is read row-major, then the 4H biases. The initial hidden state goes
// straight into the tail of input_and_hidden, where process_ reads it as the recurrent input.
LSTMCell::LSTMCell(const int inputSize, const int hiddenSize, std::vector<float>::iterator& weights)
    : input_size(inputSize), hidden_size(hiddenSize), weight_matrix(4 * hiddenSize, inputSize + hiddenSize),
      bias(4 * hiddenSize), input_and_hidden(Eigen::VectorXf::Zero(inputSize + hiddenSize)),
      gates(Eigen::VectorXf::Zero(4 * hiddenSize)), cell_state(hiddenSize)
{
    for (Eigen::Index row = 0; row < weight_matrix.rows(); ++row)
        for (Eigen::Index column = 0; column < weight_matrix.cols(); ++column)
            weight_matrix(row, column) = read_weight(weights);
    for (Eigen::Index i = 0; i < bias.size(); ++i)
        bias(i) = read_weight(weights);
    for (int j = 0; j < hiddenSize; ++j)
        input_and_hidden(inputSize + j) = read_weight(weights);
    for (int j = 0; j < hiddenSize; ++j)
        cell_state(j) = read_weight(weights);
}

void LSTMCell::process_(const Eigen::VectorXf& x)
{
    const int H = hidden_size;
    input_and_hidden.head(input_size) = x.head(input_size);
    // The tail of input_and_hidden still holds the previous hidden state, so this one product
    // covers both the input weights and the recurrent weights for all four gate blocks.
    gates.noalias() = weight_matrix * input_and_hidden;
    gates += bias;
    for (int j = 0; j < H; ++j)
    {
        const float forget = sigmoid(gates(H + j));
        const float input = sigmoid(gates(j));
        const float candidate = tanhf(gates(2 * H + j));
        // Gate rows are read as input in [0,H), forget in [H,2H), candidate in [2H,3H) and output
        // in [3H,4H).
        cell_state(j) = forget * cell_state(j) + candidate * input;
    }
    // The hidden state is overwritten only after the product above has used its old values.
    for (int j = 0; j < H; ++j)
    {
        const float output = sigmoid(gates(3 * H + j));
        input_and_hidden(input_size + j) = tanhf(cell_state(j)) * output;
    }
}

Eigen::Ref<const Eigen::VectorXf> LSTMCell::get_hidden_state() const { return input_and_hidden.tail(hidden_size); }

LSTM::LSTM(const int numLayers, const int inputSize, const int hiddenSize, const int inChannels, const int outChannels,
           std::vector<float>& weights, const double expectedSampleRate)
    : DSP(inChannels, outChannels, expectedSampleRate)
{
    if (inputSize < 1 || hiddenSize < 1)
        throw std::runtime_error("LSTM: input_size and hidden_size must be positive");
    // Each frame writes only the first in_channels entries of the input. The remaining inputSize −
    // in_channels entries stay zero.
    if (inChannels > inputSize)
        throw std::runtime_error("LSTM: in_channels (" + std::to_string(inChannels) + ") exceeds input_size (" +
                                 std::to_string(inputSize) + ")");
    // Counting in double makes huge sizes fail here instead of wrapping. A longer weight vector is
    // accepted, and its extra values are never read.
    const double needed = expected_weight_count(numLayers, inputSize, hiddenSize, outChannels);
    if (static_cast<double>(weights.size()) < needed)
        throw std::runtime_error("LSTM: weight vector too short (expected " + std::to_string(std::llround(needed)) +
                                 ", got " + std::to_string(weights.size()) + ")");

    input_vector = Eigen::VectorXf::Zero(inputSize);
    output_vector = Eigen::VectorXf::Zero(outChannels);
    hidden_copy = Eigen::VectorXf::Zero(hiddenSize);

    auto position = weights.begin();
    for (int layer = 0; layer < numLayers; ++layer)
        cells.emplace_back(layer == 0 ? inputSize : hiddenSize, hiddenSize, position);
    head_weight.resize(outChannels, hiddenSize);
    for (int row = 0; row < outChannels; ++row)
        for (int column = 0; column < hiddenSize; ++column)
            head_weight(row, column) = read_weight(position);
    head_bias.resize(outChannels);
    for (int row = 0; row < outChannels; ++row)
        head_bias(row) = read_weight(position);
}

// Prewarms for half a second at the expected rate, for example 24000 frames at 48 kHz.
int LSTM::GetPrewarmSamples()
{
    const double half = 0.5 * expected_sample_rate;
    // The negated comparison also catches NaN. The unknown rate of −1 gives a half of −0.5, so it
    // lands here and returns 1 frame.
    if (!(half >= 2.0))
        return 1;
    // Clamps instead of converting, because converting a double beyond INT_MAX to int is
    // undefined.
    return half >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(half);
}

void LSTM::process(double** input, double** output, const int num_frames)
{
    for (int t = 0; t < num_frames; ++t)
    {
        for (int ch = 0; ch < num_input_channels; ++ch)
            input_vector(ch) = static_cast<float>(input[ch][t]);
        _process_sample();
        for (int ch = 0; ch < num_output_channels; ++ch)
            output[ch][t] = static_cast<double>(output_vector(ch));
    }
}

void LSTM::_process_sample()
{
    // With zero layers the model passes through the first min(in, out) channels and zeroes the
    // rest.
    if (cells.empty())
    {
        const int passed = std::min(num_input_channels, num_output_channels);
        output_vector.setZero();
        output_vector.head(passed) = input_vector.head(passed);
        return;
    }
    cells.front().process_(input_vector);
    for (std::size_t layer = 1; layer < cells.size(); ++layer)
    {
        // process_ takes a whole vector, while the hidden state is a segment of the previous
        // cell's storage. Assigning it into the preallocated hidden_copy avoids building a new
        // temporary vector every frame.
        hidden_copy = cells[layer - 1].get_hidden_state();
        cells[layer].process_(hidden_copy);
    }
    output_vector.noalias() = head_weight * cells.back().get_hidden_state();
    output_vector += head_bias;
}
} // namespace lstm
} // namespace neural
