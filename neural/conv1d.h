#pragma once

#include <Eigen/Dense>

#include <cstdint>
#include <vector>

namespace neural
{
// Refuses a layer shape with a non-positive count or channel counts that the groups do not divide,
// with std::runtime_error. Shared by the convolution layers.
void check_layer_shape(int in_channels, int out_channels, int groups);

// A causal, dilated, optionally grouped convolution over time that keeps its own input history.
// Each output frame combines the current input frame with kernel_size - 1 earlier frames spaced
// `dilation` frames apart; tap 0 is the oldest.
//
// Use: set_size_, then set_weights_ and SetMaxBufferSize (either order), then Process per block.
class Conv1D
{
public:
    using Matrix = Eigen::Matrix<float, -1, -1, 0, -1, -1>;
    using Vector = Eigen::Matrix<float, -1, 1, 0, -1, 1>;
    using InputView = Eigen::Ref<const Matrix, 0, Eigen::OuterStride<>>;

    // Throws std::runtime_error when a count is not positive or the channel counts are not
    // divisible by the group count; the previous sizing is kept then.
    void set_size_(int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation, int groups = 1);

    // Reads GetNumWeights() floats and advances the iterator past them.
    void set_weights_(std::vector<float>::iterator& weights);

    // Sizes history and output for blocks of up to max_frames frames and clears the history.
    // Throws std::invalid_argument for a negative size.
    void SetMaxBufferSize(int max_frames);

    // Consumes the first num_frames columns of input (in_channels rows); the result is in the first
    // num_frames columns of GetOutput(). A block longer than the prepared size yields output for
    // its first GetMaxFrames() frames only, but all its frames enter the history.
    void Process(const InputView& input, int num_frames);

    const Matrix& GetOutput() const { return _output; }
    Matrix& GetOutput() { return _output; }

    long GetNumWeights() const;
    int get_in_channels() const;
    int get_out_channels() const;
    int get_kernel_size() const;
    int get_dilation() const { return _dilation; }
    int get_num_groups() const { return _num_groups; }
    bool has_bias() const { return _bias.size() > 0; }
    bool is_depthwise() const { return _is_depthwise; }
    int GetMaxFrames() const { return _max_frames; }

private:
    struct InputRing
    {
        Matrix _storage;
        std::int64_t _write_pos = 0;
        std::int64_t _max_lookback = 0;
        int _max_frames = 0;
    };

    // Stores frames [first, first + count) of input behind the history, rewinding when they would not
    // fit; returns the column where the first of them went.
    std::int64_t _store_input_(const InputView& input, int first, int count);

    std::vector<Matrix> _weight;
    std::vector<Vector> _depthwise_weight;
    bool _is_depthwise = false;
    int _channels = 0;
    Vector _bias;
    int _dilation = 0;
    int _num_groups = 0;
    InputRing _input_ring;
    Matrix _output;
    int _max_frames = 0;
};
} // namespace neural
