/*
 * Modulates a signal frame by frame from a condition: a pointwise layer turns the condition into
 * scale rows, followed by as many offset rows when shifting, and these multiply and then offset
 * the input. SetMaxBufferSize must run first, because it sizes the output buffer whose columns cap
 * every call. Process_ runs Process chunk by chunk and copies each result back into the input.
 */
#include "neural/film.h"

#include <algorithm>

namespace neural
{
// The layer always has a bias, and with shift it has twice the modulated width in rows.
FiLM::FiLM(int condition_dim, int modulated_width, bool shift, int groups)
    : _cond_to_scale_shift(condition_dim, shift ? 2 * modulated_width : modulated_width, true, groups),
      _do_shift(shift), _modulated_width(modulated_width)
{
}

void FiLM::set_weights_(std::vector<float>::iterator& weights) { _cond_to_scale_shift.set_weights_(weights); }

void FiLM::SetMaxBufferSize(int max_frames)
{
    _cond_to_scale_shift.SetMaxBufferSize(max_frames);
    const int out_channels = _cond_to_scale_shift.get_out_channels();
    // With shift, half the layer's rows are offsets, so 16 layer rows give 8 output rows.
    _output.resize(_do_shift ? out_channels / 2 : out_channels, max_frames);
}

void FiLM::Process(const InputView& input, const InputView& condition, int num_frames)
{
    // Clamping to every buffer's columns keeps the block reads in bounds. Before SetMaxBufferSize
    // the output has no columns, so the call does nothing.
    const Eigen::Index frames =
        std::min<Eigen::Index>({static_cast<Eigen::Index>(num_frames), _output.cols(), input.cols(), condition.cols()});
    if (frames <= 0)
        return;
    const Eigen::Index rows = std::min<Eigen::Index>(_output.rows(), input.rows());
    const int n = static_cast<int>(frames);
    _cond_to_scale_shift.process_(condition, n);
    const Matrix& scale_shift = _cond_to_scale_shift.GetOutput();
    const auto scaled = input.topLeftCorner(rows, frames).cwiseProduct(scale_shift.topLeftCorner(rows, frames));
    if (_do_shift)
    {
        // The offset rows follow the scale rows: with 16 layer rows they start at row 8.
        const Eigen::Index shift_row = scale_shift.rows() - scale_shift.rows() / 2;
        // Round the product before the shift is added, as a separate multiply and add would.
        _output.topLeftCorner(rows, frames) = scaled;
        _output.topLeftCorner(rows, frames) += scale_shift.block(shift_row, 0, rows, frames);
    }
    else
    {
        _output.topLeftCorner(rows, frames) = scaled;
    }
}

void FiLM::Process_(InOutView input, const InputView& condition, int num_frames)
{
    const int capacity = static_cast<int>(_output.cols());
    // With no prepared size the input stays unmodulated.
    if (capacity <= 0)
        return;
    const int available = static_cast<int>(
        std::min<Eigen::Index>({static_cast<Eigen::Index>(num_frames), input.cols(), condition.cols()}));
    const Eigen::Index rows = std::min<Eigen::Index>(_output.rows(), input.rows());
    // With a capacity of 64, 150 frames run as chunks of 64, 64 and 22. Each result is copied back
    // before the next chunk overwrites _output.
    for (int start = 0; start < available; start += capacity)
    {
        const int n = std::min(capacity, available - start);
        Process(input.middleCols(start, n), condition.middleCols(start, n), n);
        input.block(0, start, rows, n) = _output.topLeftCorner(rows, n);
    }
}
} // namespace neural
