/*
 * Implements a pointwise channel-mixing layer: the constructor validates the shape and allocates
 * zeroed weights, set_weights_ fills them from a flat float sequence, and process_ multiplies each
 * input frame by the weights and adds the bias into a preallocated output.
 */
#include "neural/conv1x1.h"

#include "neural/conv1d.h"

#include <algorithm>
#include <stdexcept>

namespace neural
{
Conv1x1::Conv1x1(const int in_channels, const int out_channels, const bool bias, const int groups)
{
    check_layer_shape(in_channels, out_channels, groups);
    _num_groups = groups;
    _do_bias = bias;
    // With in = out = groups each channel is only scaled, so one weight vector replaces the
    // matrix; otherwise a dense matrix is kept whose off-group entries stay zero.
    _is_depthwise = in_channels == out_channels && in_channels == groups;
    if (_is_depthwise)
    {
        _channels = in_channels;
        _depthwise_weight = Vector::Zero(in_channels);
    }
    else
        _weight = Matrix::Zero(out_channels, in_channels);
    if (bias)
        _bias = Vector::Zero(out_channels);
}

long Conv1x1::GetNumWeights() const
{
    const long outputs = get_out_channels();
    // Example: in 4, out 6, groups 2 with bias gives 6 * 2 + 6 = 18; depthwise with 4 channels and
    // bias gives 4 + 4 = 8.
    const long matrixWeights = _is_depthwise ? _channels : outputs * (get_in_channels() / _num_groups);
    return matrixWeights + (_do_bias ? outputs : 0);
}

void Conv1x1::set_weights_(std::vector<float>::iterator& weights)
{
    if (_is_depthwise)
    {
        for (int i = 0; i < _channels; ++i)
            _depthwise_weight(i) = *(weights++);
    }
    else
    {
        const int outPerGroup = get_out_channels() / _num_groups;
        const int inPerGroup = get_in_channels() / _num_groups;
        // Weights are read group by group and output by output with input innermost, bias values
        // last.
        for (int g = 0; g < _num_groups; ++g)
            for (int o = 0; o < outPerGroup; ++o)
                for (int i = 0; i < inPerGroup; ++i)
                    _weight(g * outPerGroup + o, g * inPerGroup + i) = *(weights++);
    }
    for (Eigen::Index o = 0; o < _bias.size(); ++o)
        _bias(o) = *(weights++);
}

void Conv1x1::SetMaxBufferSize(const int max_frames)
{
    if (max_frames < 0)
        throw std::invalid_argument("Conv1x1: the maximum block size must not be negative");
    _output.resize(get_out_channels(), max_frames);
}

void Conv1x1::process_(const InputView& input, const int num_frames)
{
    // The output's column count caps the frames, so before SetMaxBufferSize nothing is computed.
    const auto frames = std::min<Eigen::Index>(num_frames, _output.cols());
    if (frames <= 0)
        return;
    auto output = _output.leftCols(frames);
    if (_is_depthwise)
        output = input.leftCols(frames).array().colwise() * _depthwise_weight.array();
    else
        output.noalias() = _weight * input.leftCols(frames);
    if (_do_bias)
        output.colwise() += _bias;
}
} // namespace neural
