/*
 * Tests for gating and blending activations, which rewrite a signal row stacked above a control
 * row in the same matrix. Gating multiplies the activated signal by the activated control.
 * Blending mixes activated and raw signal by an activated factor. apply touches only the given
 * number of frames, clamped to the matrix width, and leaves control rows as they were. The
 * constructor rejects zero and negative channel counts for gating but only negative ones for
 * blending.
 */
#include "neural/gating_activations.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace
{
using neural::activations::Activation;
using neural::activations::ActivationConfig;
using neural::activations::ActivationType;
using neural::gating_activations::BlendingActivation;
using neural::gating_activations::GatingActivation;
using neural::gating_activations::Matrix;

// Builds a shared activation of the given type with the config's other settings left at their
// defaults.
std::shared_ptr<Activation> activation(ActivationType type)
{
    ActivationConfig config;
    config.type = type;
    return Activation::get_activation(config);
}

// Reference sigmoid for the expected values.
float sigmoid(float x) { return 1.0f / (std::exp(-x) + 1.0f); }

TEST(Gating, GatesTheActivatedSignalAndKeepsTheControlHalf)
{
    // One channel: row 0 is the signal and row 1 the control.
    GatingActivation gating(activation(ActivationType::Tanh), activation(ActivationType::Sigmoid), 1);
    Matrix sum(2, 3);
    sum << 0.5f, -1.0f, 2.0f, 1.5f, 0.0f, -3.0f;
    const Matrix before = sum;
    gating.apply(sum, 2);
    for (int t = 0; t < 2; ++t)
    {
        // E.g. frame 0 becomes tanh(0.5) * sigmoid(1.5), while row 1 keeps 1.5.
        EXPECT_NEAR(sum(0, t), std::tanh(before(0, t)) * sigmoid(before(1, t)), 1e-6f);
        EXPECT_EQ(sum(1, t), before(1, t));
    }
    EXPECT_EQ(sum.col(2), before.col(2)) << "frames beyond the block stay";
}

TEST(Blending, MixesActivatedAndRawSignalByTheBlendFactor)
{
    struct Case
    {
        const char* name;
        float control;
        float expected;
    };
    const float x = -0.8f;
    // ReLU blend: a negative control gives alpha 0 (raw signal), 1 gives the activated signal alone,
    // 0.5 their mean.
    const Case cases[] = {
        {"alpha 0", -2.0f, x},
        {"alpha 1", 1.0f, std::tanh(x)},
        {"alpha one half", 0.5f, 0.5f * x + 0.5f * std::tanh(x)},
    };
    for (const auto& c : cases)
    {
        BlendingActivation blending(activation(ActivationType::Tanh), activation(ActivationType::ReLU), 1);
        Matrix sum(2, 1);
        sum << x, c.control;
        // With the ReLU blend, a control of -2 gives alpha 0, so the output equals x = -0.8
        // unchanged.
        blending.apply(sum, 1);
        EXPECT_NEAR(sum(0, 0), c.expected, 1e-6f) << c.name;
        EXPECT_EQ(sum(1, 0), c.control) << c.name;
    }
}

TEST(GatingAndBlending, ChannelCountsAndEmptyBlocks)
{
    const auto tanh = activation(ActivationType::Tanh);
    const auto sigmoid_activation = activation(ActivationType::Sigmoid);
    // Both zero and negative channel counts throw for gating.
    for (const int channels : {0, -2})
    {
        try
        {
            GatingActivation gating(tanh, sigmoid_activation, channels);
            FAIL() << "gating with " << channels << " channels was built";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_EQ(std::string(e.what()), "GatingActivation: number of input channels must be positive");
        }
    }
    EXPECT_THROW(BlendingActivation(tanh, sigmoid_activation, -1), std::invalid_argument);

    Matrix sum = Matrix::Constant(2, 4, 0.3f);
    const Matrix before = sum;
    // Blending accepts 0 channels, and its apply then changes nothing.
    BlendingActivation empty(tanh, sigmoid_activation, 0);
    empty.apply(sum, 4);
    GatingActivation gating(tanh, sigmoid_activation, 1);
    gating.apply(sum, 0);
    EXPECT_EQ(sum, before);
    // A block longer than the matrix is limited to its columns.
    gating.apply(sum, 10);
    // All 4 columns are processed, so column 3 becomes tanh(0.3) * sigmoid(0.3).
    EXPECT_NEAR(sum(0, 3), std::tanh(0.3f) * sigmoid(0.3f), 1e-6f);
}
} // namespace
