#pragma once

#include <Eigen/Dense>

#include <memory>

#include "neural/activations.h"

namespace neural
{
namespace gating_activations
{
using Matrix = Eigen::Matrix<float, -1, -1, 0, -1, -1>;

// Multiplies the activated signal half of a layer's sum by its activated control half.
class GatingActivation
{
public:
    // Throws std::invalid_argument for fewer than one channel.
    GatingActivation(std::shared_ptr<activations::Activation> input_activation,
                     std::shared_ptr<activations::Activation> gate_activation, int channels);

    // Rewrites rows 0 .. channels - 1 of the first num_frames columns of `sum` (which holds
    // 2 x channels rows) from both halves; the control half keeps its values.
    void apply(Matrix& sum, int num_frames);

private:
    std::shared_ptr<activations::Activation> _input_activation;
    std::shared_ptr<activations::Activation> _gate_activation;
    int _num_channels;
    Matrix _input_buffer;
    Matrix _gate_buffer;
};

// Mixes the activated and the raw signal half by the activated control half.
class BlendingActivation
{
public:
    // Throws std::invalid_argument for a negative channel count; zero channels blend nothing.
    BlendingActivation(std::shared_ptr<activations::Activation> input_activation,
                       std::shared_ptr<activations::Activation> blend_activation, int channels);

    void apply(Matrix& sum, int num_frames);

private:
    std::shared_ptr<activations::Activation> _input_activation;
    std::shared_ptr<activations::Activation> _blend_activation;
    int _num_channels;
    Matrix _input_buffer;
    Matrix _activated_buffer;
    Matrix _blend_buffer;
};
} // namespace gating_activations
} // namespace neural
