/*
 * Implements a causal dilated convolution over float blocks that keeps its own input history as
 * columns of a ring. set_size_ validates the shape and allocates zeroed per-tap weights, a dense
 * matrix per tap or, when inputs, outputs and groups are equal, a per-channel vector per tap;
 * set_weights_ fills them from a flat float sequence. SetMaxBufferSize sizes the ring and output
 * and clears the history; Process appends each block through _store_input_ and sums one product
 * per tap over windows read back at dilation spacing.
 */
#include "neural/conv1d.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace neural
{
namespace
{
void require_positive(const char* name, const int value)
{
    if (value <= 0)
        throw std::runtime_error(std::string(name) + " (" + std::to_string(value) + ") must be positive");
}
} // namespace

void check_layer_shape(const int in_channels, const int out_channels, const int groups)
{
    // The group count is checked first so the modulo below never divides by zero.
    require_positive("numGroups", groups);
    if (in_channels % groups != 0)
        throw std::runtime_error("in_channels (" + std::to_string(in_channels) + ") must be divisible by numGroups (" +
                                 std::to_string(groups) + ")");
    if (out_channels % groups != 0)
        throw std::runtime_error("out_channels (" + std::to_string(out_channels) +
                                 ") must be divisible by numGroups (" + std::to_string(groups) + ")");
    require_positive("in_channels", in_channels);
    require_positive("out_channels", out_channels);
}

void Conv1D::set_size_(const int in_channels, const int out_channels, const int kernel_size, const bool do_bias,
                       const int dilation, const int groups)
{
    check_layer_shape(in_channels, out_channels, groups);
    require_positive("kernel_size", kernel_size);
    require_positive("dilation", dilation);

    _num_groups = groups;
    _dilation = dilation;
    // With in = out = groups, for example 4, 4 and 4, each channel has one scalar per tap, so the
    // weights are vectors and _channels holds the count.
    _is_depthwise = in_channels == groups && in_channels == out_channels;
    if (_is_depthwise)
    {
        _channels = in_channels;
        _depthwise_weight.assign(static_cast<std::size_t>(kernel_size), Vector::Zero(in_channels));
        _weight.clear();
    }
    else
    {
        _channels = 0;
        // Grouped weights use full dense matrices whose entries outside each group's block stay
        // zero, as set_weights_ never writes them.
        _weight.assign(static_cast<std::size_t>(kernel_size), Matrix::Zero(out_channels, in_channels));
        _depthwise_weight.clear();
    }
    _bias = do_bias ? Vector::Zero(out_channels) : Vector();
}

int Conv1D::get_kernel_size() const
{
    return static_cast<int>(_is_depthwise ? _depthwise_weight.size() : _weight.size());
}

int Conv1D::get_in_channels() const
{
    if (_is_depthwise)
        return _channels;
    return _weight.empty() ? 0 : static_cast<int>(_weight.front().cols());
}

int Conv1D::get_out_channels() const
{
    if (_is_depthwise)
        return _channels;
    return _weight.empty() ? 0 : static_cast<int>(_weight.front().rows());
}

long Conv1D::GetNumWeights() const
{
    const long taps = get_kernel_size();
    const long inputs = get_in_channels();
    const long outputs = get_out_channels();
    // Example: in 4, out 6, groups 2, kernel 3 gives 3 * 6 * 2 = 36 tap weights plus 6 bias
    // values; depthwise with 4 channels, kernel 3 and bias gives 12 + 4.
    const long tapWeights =
        _is_depthwise ? taps * inputs : taps * outputs * (_num_groups > 0 ? inputs / _num_groups : 0);
    return tapWeights + static_cast<long>(_bias.size());
}

void Conv1D::set_weights_(std::vector<float>::iterator& weights)
{
    const int taps = get_kernel_size();
    if (_is_depthwise)
    {
        for (int i = 0; i < _channels; ++i)
            for (int k = 0; k < taps; ++k)
                _depthwise_weight[static_cast<std::size_t>(k)](i) = *(weights++);
    }
    else if (_num_groups > 0)
    {
        const int outPerGroup = get_out_channels() / _num_groups;
        const int inPerGroup = get_in_channels() / _num_groups;
        // Grouped order nests group, output, input, then tap innermost; bias values follow all tap
        // weights.
        for (int g = 0; g < _num_groups; ++g)
            for (int o = 0; o < outPerGroup; ++o)
                for (int i = 0; i < inPerGroup; ++i)
                    for (int k = 0; k < taps; ++k)
                        _weight[static_cast<std::size_t>(k)](g * outPerGroup + o, g * inPerGroup + i) = *(weights++);
    }
    for (Eigen::Index o = 0; o < _bias.size(); ++o)
        _bias(o) = *(weights++);
}

void Conv1D::SetMaxBufferSize(const int max_frames)
{
    if (max_frames < 0)
        throw std::invalid_argument("Conv1D: the maximum block size must not be negative");
    _max_frames = max_frames;
    const int taps = get_kernel_size();
    // Look-back is the span from the oldest tap to the current frame: kernel 3 with dilation 4
    // needs 8 earlier frames.
    const std::int64_t lookback = taps > 0 ? static_cast<std::int64_t>(_dilation) * (taps - 1) : 0;
    if (lookback > std::numeric_limits<std::int32_t>::max())
        throw std::bad_alloc(); // a history this long could not be stored
    _input_ring._max_lookback = lookback;
    _input_ring._max_frames = max_frames;
    // With 2 * look-back + max_frames columns a full block still fits after a rewind to column
    // look-back; look-back 8 and 16 frames give 32 columns. The zero fill makes the starting
    // history silence.
    _input_ring._storage = Matrix::Zero(get_in_channels(), 2 * _input_ring._max_lookback + max_frames);
    _input_ring._write_pos = _input_ring._max_lookback;
    _output = Matrix::Zero(get_out_channels(), max_frames);
}

std::int64_t Conv1D::_store_input_(const InputView& input, const int first, const int count)
{
    Matrix& storage = _input_ring._storage;
    const std::int64_t lookback = _input_ring._max_lookback;
    // When the block would run past the end, the last look-back columns move to the front and
    // writing restarts behind them: look-back 4, 16 columns, write position 12 and 8 frames copy
    // columns 8 to 11 into 0 to 3 and write at 4.
    if (_input_ring._write_pos + count > storage.cols())
    {
        if (lookback > 0)
            storage.leftCols(lookback) = storage.middleCols(_input_ring._write_pos - lookback, lookback);
        _input_ring._write_pos = lookback;
    }
    const std::int64_t position = _input_ring._write_pos;
    storage.middleCols(position, count) = input.middleCols(first, count);
    _input_ring._write_pos += count;
    return position;
}

void Conv1D::Process(const InputView& input, const int num_frames)
{
    // Nothing is computed for an empty block or before SetMaxBufferSize; the output keeps its old
    // contents.
    if (num_frames <= 0 || _max_frames <= 0)
        return;
    const int frames = std::min(num_frames, _max_frames);
    const std::int64_t position = _store_input_(input, 0, frames);
    const Matrix& storage = _input_ring._storage;
    auto output = _output.leftCols(frames);
    const int taps = get_kernel_size();
    for (int k = 0; k < taps; ++k)
    {
        // Tap k starts (taps - 1 - k) * dilation columns back; with 3 taps and dilation 2 that is
        // position - 4, - 2 and position. Position is at least look-back, so no start falls below
        // column 0.
        const std::int64_t start = position - static_cast<std::int64_t>(taps - 1 - k) * _dilation;
        const auto window = storage.middleCols(start, frames);
        const auto tap = static_cast<std::size_t>(k);
        if (_is_depthwise)
        {
            // Tap 0 assigns and later taps add, so the previous block's output needs no clearing.
            if (k == 0)
                output = window.array().colwise() * _depthwise_weight[tap].array();
            else
                output.array() += window.array().colwise() * _depthwise_weight[tap].array();
        }
        else if (k == 0)
            output.noalias() = _weight[tap] * window;
        else
            output.noalias() += _weight[tap] * window;
    }
    if (_bias.size() > 0)
        output.colwise() += _bias;

    // Frames beyond the prepared size cannot be output, but later blocks must still see them as history.
    for (int first = frames; first < num_frames; first += _max_frames)
        _store_input_(input, first, std::min(_max_frames, num_frames - first));
}
} // namespace neural
