#pragma once

#include <Eigen/Dense>

#include <vector>

#include "neural/conv1x1.h"

namespace neural
{
// Feature-wise modulation: a pointwise layer maps the condition to a per-channel scale (and, with
// shift, an offset) for each frame, which then multiplies (and offsets) the modulated signal.
class FiLM
{
public:
    using Matrix = Eigen::Matrix<float, -1, -1, 0, -1, -1>;
    using InputView = Eigen::Ref<const Matrix, 0, Eigen::OuterStride<>>;
    using InOutView = Eigen::Ref<Matrix, 0, Eigen::OuterStride<>>;

    // Throws std::runtime_error when the group count does not divide the widths.
    FiLM(int condition_dim, int modulated_width, bool shift, int groups);

    // Reads the pointwise layer's weights, then its biases (scale rows before shift rows).
    void set_weights_(std::vector<float>::iterator& weights);
    long GetNumWeights() const { return _cond_to_scale_shift.GetNumWeights(); }

    void SetMaxBufferSize(int max_frames);

    // Out of place: the result is in the first num_frames columns of GetOutput(). Only the frames
    // and rows that the buffers hold are processed.
    void Process(const InputView& input, const InputView& condition, int num_frames);
    // In place on the viewed rows; a block longer than the prepared size is modulated piece by piece.
    void Process_(InOutView input, const InputView& condition, int num_frames);

    const Matrix& GetOutput() const { return _output; }
    int GetModulatedWidth() const { return _modulated_width; }

private:
    Conv1x1 _cond_to_scale_shift;
    Matrix _output;
    bool _do_shift;
    int _modulated_width;
};
} // namespace neural
