#pragma once

#include <Eigen/Dense>

#include <vector>

namespace neural
{
// A pointwise (kernel size 1) channel-mixing layer with optional bias and groups; no history.
//
// Use: construct, then set_weights_ and SetMaxBufferSize (either order), then process_ per block.
class Conv1x1
{
public:
    using Matrix = Eigen::Matrix<float, -1, -1, 0, -1, -1>;
    using Vector = Eigen::Matrix<float, -1, 1, 0, -1, 1>;
    using InputView = Eigen::Ref<const Matrix, 0, Eigen::OuterStride<>>;

    // Throws std::runtime_error when a count is not positive or the channel counts are not
    // divisible by the group count.
    Conv1x1(int in_channels, int out_channels, bool bias, int groups = 1);

    // Reads GetNumWeights() floats and advances the iterator past them.
    void set_weights_(std::vector<float>::iterator& weights);

    // Sizes the output for blocks of up to max_frames frames; its contents are not cleared.
    // Throws std::invalid_argument for a negative size.
    void SetMaxBufferSize(int max_frames);

    // Reads the first num_frames columns of input (in_channels rows, any column stride, so a range of
    // rows of a taller matrix can be passed without a copy); the result is in the first num_frames
    // columns of GetOutput(). Frames beyond the prepared size are not processed.
    void process_(const InputView& input, int num_frames);

    const Matrix& GetOutput() const { return _output; }
    Matrix& GetOutput() { return _output; }

    long GetNumWeights() const;
    int get_in_channels() const { return _is_depthwise ? _channels : static_cast<int>(_weight.cols()); }
    int get_out_channels() const { return _is_depthwise ? _channels : static_cast<int>(_weight.rows()); }
    int get_num_groups() const { return _num_groups; }
    bool has_bias() const { return _do_bias; }
    bool is_depthwise() const { return _is_depthwise; }

private:
    Matrix _weight;
    Vector _depthwise_weight;
    bool _is_depthwise = false;
    int _channels = 0;
    Vector _bias;
    int _num_groups = 0;
    Matrix _output;
    bool _do_bias = false;
};
} // namespace neural
