/*
 * Applies gated activations to a layer's summed rows, where the first `channels` rows are the
 * signal half and the next `channels` rows the control half. Both classes walk the frames one
 * column at a time through per-channel scratch buffers sized at construction. They activate copies
 * of each half and write back only the signal rows. GatingActivation multiplies the two activated
 * halves, while BlendingActivation mixes the raw and activated signal by the activated control
 * value. A sum with fewer than twice `channels` rows is left untouched.
 */
#include "neural/gating_activations.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace neural
{
namespace gating_activations
{
namespace
{
// The frames that `sum` can hold for both halves; none when it is too short for them.
int frames_within(const Matrix& sum, int channels, int num_frames)
{
    // Both halves must fit, so 8 channels need at least 16 rows; otherwise no frame is touched.
    if (sum.rows() < 2 * static_cast<Eigen::Index>(channels))
        return 0;
    return static_cast<int>(std::min<Eigen::Index>(num_frames, sum.cols()));
}
} // namespace

GatingActivation::GatingActivation(std::shared_ptr<activations::Activation> input_activation,
                                   std::shared_ptr<activations::Activation> gate_activation, int channels)
    : _input_activation(std::move(input_activation)), _gate_activation(std::move(gate_activation)),
      _num_channels(channels)
{
    if (channels < 1)
        throw std::invalid_argument("GatingActivation: number of input channels must be positive");
    _input_buffer.resize(channels, 1);
    _gate_buffer.resize(channels, 1);
}

void GatingActivation::apply(Matrix& sum, int num_frames)
{
    const int frames = frames_within(sum, _num_channels, num_frames);
    const Eigen::Index channels = _num_channels;
    for (int t = 0; t < frames; ++t)
    {
        // Activations run on copies, so `sum` changes only in the final write of each column.
        _input_buffer = sum.col(t).head(channels);
        _input_activation->apply(_input_buffer);
        _gate_buffer = sum.col(t).segment(channels, channels);
        _gate_activation->apply(_gate_buffer);
        sum.col(t).head(channels) = _input_buffer.cwiseProduct(_gate_buffer);
    }
}

BlendingActivation::BlendingActivation(std::shared_ptr<activations::Activation> input_activation,
                                       std::shared_ptr<activations::Activation> blend_activation, int channels)
    : _input_activation(std::move(input_activation)), _blend_activation(std::move(blend_activation)),
      _num_channels(channels)
{
    if (channels < 0)
        throw std::invalid_argument("BlendingActivation: number of input channels must not be negative");
    _input_buffer.resize(channels, 1);
    _activated_buffer.resize(channels, 1);
    _blend_buffer.resize(channels, 1);
}

void BlendingActivation::apply(Matrix& sum, int num_frames)
{
    // With zero channels any sum would pass the row check, so the count of frames is forced to
    // zero instead.
    const int frames = _num_channels > 0 ? frames_within(sum, _num_channels, num_frames) : 0;
    const Eigen::Index channels = _num_channels;
    for (int t = 0; t < frames; ++t)
    {
        _input_buffer = sum.col(t).head(channels);
        // The raw signal stays in _input_buffer because the blend needs both the raw and the
        // activated value.
        _activated_buffer = _input_buffer;
        _input_activation->apply(_activated_buffer);
        _blend_buffer = sum.col(t).segment(channels, channels);
        _blend_activation->apply(_blend_buffer);
        for (Eigen::Index i = 0; i < channels; ++i)
        {
            const float alpha = _blend_buffer(i, 0);
            // Each value is (1 - alpha) x raw + alpha x activated: alpha 0.25, raw 2 and activated
            // 1 give 1.5 + 0.25 = 1.75.
            const float kept = (1.0f - alpha) * _input_buffer(i, 0);
            const float activated = _activated_buffer(i, 0) * alpha;
            sum(i, t) = kept + activated;
        }
    }
}
} // namespace gating_activations
} // namespace neural
