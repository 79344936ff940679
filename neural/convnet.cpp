/*
 * Builds and runs a stack of dilated convolution blocks followed by a linear head. Construction
 * first validates the shape, the exact weight count and a bound on history memory, then sizes each
 * block and reads the weights in order: every block, then the head's matrix and bias. `process`
 * splits each call into chunks of the prepared block size; each chunk is taken from the base's
 * input buffers, passed through the blocks, each reading the previous one's output, and mapped by
 * the head onto the output channels. create_config reads the JSON keys into a ConvNetConfig whose
 * `create` builds the model.
 */
#include "neural/convnet.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "neural/json_integer.h"
#include "neural/optional_key.h"
#include "neural/saturating_count.h"

namespace neural::convnet
{
namespace
{
// Each block mixes the current frame with one frame `dilation` earlier.
constexpr int kKernelSize = 2;

const ConfigParserHelper registration("ConvNet", create_config);

// Validates what the base class needs before it is built and returns its receptive field, the
// largest dilation.
int checked_largest_dilation(const std::vector<int>& dilations, const int channels)
{
    if (dilations.empty())
        throw std::runtime_error("ConvNet: \"dilations\" must not be empty");
    if (channels <= 0)
        throw std::runtime_error("ConvNet: channels (" + std::to_string(channels) + ") must be positive");
    // Starts at 1 and adds each dilation as prewarm_length does, so passing this check keeps that
    // int sum from overflowing; {1, 2, 4} gives 8 and returns 4.
    std::int64_t receptiveField = 1;
    for (const int dilation : dilations)
    {
        if (dilation <= 0)
            throw std::runtime_error("ConvNet: dilation (" + std::to_string(dilation) + ") must be positive");
        receptiveField += dilation;
    }
    if (receptiveField > INT_MAX)
        throw std::runtime_error("ConvNet: the receptive field is too large");
    return *std::max_element(dilations.begin(), dilations.end());
}

// Checks the shapes and the weight count, and that the histories stay within the bound, before the
// base or any block allocates: a short file must not commit memory for a long dilation or a wide
// block. Returns the base's receptive field, the largest dilation.
int checked_receptive_field(const int in_channels, const int out_channels, const int channels,
                            const std::vector<int>& dilations, const bool batchnorm, const int groups,
                            const std::size_t weight_count)
{
    const int largest = checked_largest_dilation(dilations, channels);
    if (in_channels <= 0 || out_channels <= 0)
        return largest; // refused by the base
    // The input buffer keeps 32 blocks of the largest dilation; each block's ring twice its look-back.
    std::int64_t history = saturating_product(32L * largest, in_channels);
    // The head needs out_channels * channels weights plus out_channels biases. Example: in 1, out
    // 1, channels 16, dilations {1, 2}, no batchnorm, groups 1 needs 17 for the head, 32 + 16 for
    // block 0 and 512 + 16 for block 1, 593 in all.
    std::int64_t needed = static_cast<std::int64_t>(out_channels) * (channels + 1L);
    for (std::size_t i = 0; i < dilations.size(); ++i)
    {
        const int inputs = i == 0 ? in_channels : channels;
        check_layer_shape(inputs, channels, groups);
        const std::int64_t convolution = saturating_product(2L * channels, inputs / groups);
        // A kernel-2 block holds 2 * channels * inputs / groups tap weights, plus channels biases
        // without batchnorm or 4 * channels + 1 batchnorm values with it.
        needed = saturating_sum(needed, saturating_sum(convolution, batchnorm ? 4L * channels + 1 : channels));
        // Each block's ring stores twice its look-back, which equals its dilation, for every input
        // channel.
        history = saturating_sum(history, saturating_product(2L * dilations[i], inputs));
    }
    const auto given = static_cast<std::int64_t>(weight_count);
    if (given < needed)
        throw std::runtime_error("ConvNet: the model has " + std::to_string(given) + " weights but needs " +
                                 std::to_string(needed));
    if (given > needed)
        throw std::runtime_error("Didn't touch all the weights when initializing ConvNet");
    if (history > kMaxHistoryValues)
        throw std::runtime_error("ConvNet: the dilations need more memory than a model may take");
    return largest;
}

int prewarm_length(const std::vector<int>& dilations)
{
    int length = 1;
    for (const int dilation : dilations)
        length += dilation;
    return length;
}
} // namespace

void ConvNetBlock::set_size_(const int in_channels, const int out_channels, const int dilation, const bool doBatchnorm,
                             const activations::ActivationConfig& activationConfig, const int groups)
{
    // Without batchnorm the convolution carries the bias; with it the batchnorm offset supplies
    // the per-channel constant instead. Scale 1 and offset 0 leave values unchanged until
    // set_weights_ runs.
    conv.set_size_(in_channels, out_channels, kKernelSize, !doBatchnorm, dilation, groups);
    batchnorm = doBatchnorm;
    batchnorm_scale = doBatchnorm ? Vector::Ones(out_channels) : Vector();
    batchnorm_offset = doBatchnorm ? Vector::Zero(out_channels) : Vector();
    activation = activations::Activation::get_activation(activationConfig);
}

long ConvNetBlock::GetNumWeights() const
{
    return conv.GetNumWeights() + (batchnorm ? 4L * conv.get_out_channels() + 1 : 0L);
}

void ConvNetBlock::set_weights_(std::vector<float>::iterator& weights)
{
    conv.set_weights_(weights);
    if (!batchnorm)
        return;
    const Eigen::Index channels = batchnorm_scale.size();
    const auto read = [&weights, channels]
    {
        Vector values(channels);
        for (Eigen::Index k = 0; k < channels; ++k)
            values(k) = *(weights++);
        return values;
    };
    // Reads running mean, running variance, weight and bias, one value per channel each, then a
    // single epsilon, and folds them into a scale and an offset: mean 2, variance 3, epsilon 1,
    // weight 4, bias 1 give scale 4 / 2 = 2 and offset 1 - 2 * 2 = -3.
    const Vector runningMean = read();
    const Vector runningVariance = read();
    const Vector weight = read();
    const Vector bias = read();
    const float epsilon = *(weights++);
    for (Eigen::Index k = 0; k < channels; ++k)
    {
        batchnorm_scale(k) = weight(k) / std::sqrt(runningVariance(k) + epsilon);
        batchnorm_offset(k) = bias(k) - batchnorm_scale(k) * runningMean(k);
    }
}

void ConvNetBlock::SetMaxBufferSize(const int max_frames) { conv.SetMaxBufferSize(max_frames); }

void ConvNetBlock::Process(const Conv1D::InputView& input, const int num_frames)
{
    conv.Process(input, num_frames);
    // ConvNet passes chunks no longer than the prepared size, so these columns exist; the
    // activation then works in place on the convolution's output, which the next block reads.
    auto output = conv.GetOutput().leftCols(num_frames);
    if (batchnorm)
        output = (output.array().colwise() * batchnorm_scale.array()).colwise() + batchnorm_offset.array();
    activation->apply(output);
}

ConvNet::ConvNet(const int in_channels, const int out_channels, const int channels, const std::vector<int>& dilations,
                 const bool batchnorm, const activations::ActivationConfig& activation, const int groups,
                 std::vector<float> weights, const double expectedSampleRate)
    : Buffer(in_channels, out_channels,
             checked_receptive_field(in_channels, out_channels, channels, dilations, batchnorm, groups, weights.size()),
             expectedSampleRate),
      blocks(dilations.size()), prewarm_samples(prewarm_length(dilations)),
      input_chunk(static_cast<std::size_t>(in_channels)), output_chunk(static_cast<std::size_t>(out_channels))
{
    for (std::size_t i = 0; i < blocks.size(); ++i)
        blocks[i].set_size_(i == 0 ? in_channels : channels, channels, dilations[i], batchnorm, activation, groups);

    auto it = weights.begin();
    for (auto& block : blocks)
        block.set_weights_(it);
    head.weight.resize(out_channels, channels);
    // Head weights are read output by output with the channel inner, then its biases.
    for (int o = 0; o < out_channels; ++o)
        for (int c = 0; c < channels; ++c)
            head.weight(o, c) = *(it++);
    head.bias.resize(out_channels);
    for (int o = 0; o < out_channels; ++o)
        head.bias(o) = *(it++);
}

void ConvNet::SetMaxBufferSize(const int size)
{
    if (size < 0)
        throw std::invalid_argument("ConvNet: the maximum block size must not be negative");
    Buffer::SetMaxBufferSize(size);
    // Each convolution's SetMaxBufferSize also clears its block's history.
    for (auto& block : blocks)
        block.SetMaxBufferSize(size);
    block_input = Matrix::Zero(num_input_channels, size);
    head_output = Matrix::Zero(num_output_channels, size);
}

void ConvNet::process(double** input, double** output, const int num_frames)
{
    if (num_frames <= 0)
        return;
    // Before SetMaxBufferSize there is no block size to split by, so silence is written.
    if (max_block_size <= 0)
    {
        for (int ch = 0; ch < num_output_channels; ++ch)
            std::fill_n(output[ch], num_frames, 0.0);
        return;
    }
    // Example: a block size of 64 and 150 frames run chunks of 64, 64 and 22 frames at offsets 0,
    // 64 and 128.
    for (int done = 0; done < num_frames; done += max_block_size)
    {
        for (std::size_t ch = 0; ch < input_chunk.size(); ++ch)
            input_chunk[ch] = input[ch] + done;
        for (std::size_t ch = 0; ch < output_chunk.size(); ++ch)
            output_chunk[ch] = output[ch] + done;
        _process_chunk_(input_chunk.data(), output_chunk.data(), std::min(max_block_size, num_frames - done));
    }
}

void ConvNet::_process_chunk_(double** input, double** output, const int num_frames)
{
    _update_buffers_(input, num_frames);
    // After the buffer update this chunk's samples start at input_buffer_offset; they are
    // converted to float for the blocks.
    const auto start = static_cast<std::size_t>(input_buffer_offset);
    for (int ch = 0; ch < num_input_channels; ++ch)
    {
        const float* samples = input_buffers[static_cast<std::size_t>(ch)].data() + start;
        for (int i = 0; i < num_frames; ++i)
            block_input(ch, i) = samples[i];
    }

    // Each block reads the previous block's output matrix in place, so nothing is copied between
    // blocks.
    const Matrix* blockInput = &block_input;
    for (auto& block : blocks)
    {
        block.Process(*blockInput, num_frames);
        blockInput = &block.GetOutput();
    }

    auto result = head_output.leftCols(num_frames);
    result.noalias() = head.weight * blockInput->leftCols(num_frames);
    result.colwise() += head.bias;
    for (int ch = 0; ch < num_output_channels; ++ch)
        for (int i = 0; i < num_frames; ++i)
            output[ch][i] = static_cast<double>(result(ch, i));

    // The offset moves past the frames this chunk read.
    input_buffer_offset += num_frames;
}

std::unique_ptr<DSP> ConvNetConfig::create(std::vector<float> weights, const double expectedSampleRate)
{
    return std::make_unique<ConvNet>(in_channels, out_channels, channels, dilations, batchnorm, activation, groups,
                                     std::move(weights), expectedSampleRate);
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double /*sample_rate*/)
{
    // The sample rate is ignored; "groups", "in_channels" and "out_channels" are given 1 as their
    // default, and a missing required key throws from at().
    auto parsed = std::make_unique<ConvNetConfig>();
    parsed->channels = integer_of(config.at("channels"), "channels");
    parsed->dilations = integers_of(config.at("dilations"), "dilations");
    parsed->batchnorm = config.at("batchnorm").get<bool>();
    parsed->activation = activations::ActivationConfig::from_json(config.at("activation"));
    parsed->groups = optional_key(config, "groups", 1);
    parsed->in_channels = optional_key(config, "in_channels", 1);
    parsed->out_channels = optional_key(config, "out_channels", 1);
    return parsed;
}
} // namespace neural::convnet
