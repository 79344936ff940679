// The element-wise formulas. This file is built without floating-point contraction so that every
// operation rounds on its own, as the trained models expect.
#include "neural/activations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace neural::activations
{
namespace
{
// Both candidates are computed and one is picked by a bit mask, without a branch, so that the
// compiler can vectorise the loop; the values are those of the plain formula.
float leaky(const float x, const float slope)
{
    const float scaled = x * slope;
    std::uint32_t xBits;
    std::uint32_t scaledBits;
    std::memcpy(&xBits, &x, sizeof xBits);
    std::memcpy(&scaledBits, &scaled, sizeof scaledBits);
    // keep is all ones when x > 0 (0 minus 1 wraps to 0xFFFFFFFF) and zero otherwise. So bits are
    // x's for positive x, and scaled's for zero, negative or NaN x.
    const std::uint32_t keep = 0u - static_cast<std::uint32_t>(x > 0.0f);
    const std::uint32_t bits = (xBits & keep) | (scaledBits & ~keep);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// Every element uses the same slope.
void apply_leaky(float* data, const long size, const float slope)
{
    for (long i = 0; i < size; ++i)
        data[i] = leaky(data[i], slope);
}

// Element i uses slopes[i], so the caller must supply at least size slopes.
void apply_leaky(float* data, const long size, const float* slopes)
{
    for (long i = 0; i < size; ++i)
        data[i] = leaky(data[i], slopes[i]);
}
} // namespace

// A whole matrix is contiguous, so all of its elements go through the flat overload in one call.
void Activation::apply(Matrix& matrix) { apply(matrix.data(), static_cast<long>(matrix.size())); }

void Activation::apply(Eigen::Block<Matrix, -1, -1, false> block) { applyColumns(block); }

void Activation::apply(Eigen::Block<Matrix, -1, -1, true> block) { applyColumns(block); }

void ActivationTanh::apply(float* data, long size)
{
    for (long i = 0; i < size; ++i)
        data[i] = tanhf(data[i]);
}

void ActivationHardTanh::apply(float* data, long size)
{
    for (long i = 0; i < size; ++i)
    {
        const float x = data[i];
        // Clamps to [-1, 1]. NaN passes through unchanged because both comparisons are false.
        data[i] = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    }
}

void ActivationFastTanh::apply(float* data, long size)
{
    for (long i = 0; i < size; ++i)
    {
        const float x = data[i];
        const float a = std::fabs(x);
        const float s = x * x;
        // The fabs terms make n odd and d even in x, so the result for -x is the negation of the
        // result for x. For example, x = 0 gives n = 0 and d = 2.4450665, hence 0.
        const float n = ((a * 0.82122666f + 0.89322984f) * s + (a * 2.4555075f + 2.4555075f)) * x;
        const float m = std::fabs((x * 0.8146427f) * a + x);
        const float d = m * (s + 2.4450665f) + 2.4450665f;
        data[i] = n / d;
    }
}

void ActivationReLU::apply(float* data, long size)
{
    // Only values strictly above zero are kept, so negative zero becomes positive zero and NaN
    // becomes 0.
    for (long i = 0; i < size; ++i)
        data[i] = data[i] > 0.0f ? data[i] : 0.0f;
}

ActivationLeakyReLU::ActivationLeakyReLU(const float slope) : negative_slope(slope) {}

void ActivationLeakyReLU::apply(float* data, long size) { apply_leaky(data, size, negative_slope); }

ActivationPReLU::ActivationPReLU(const float slope) : negative_slopes{slope} {}

ActivationPReLU::ActivationPReLU(const std::vector<float>& slopes) : negative_slopes(slopes)
{
    if (negative_slopes.empty())
        throw std::runtime_error("PReLU needs at least one negative slope");
}

// Each column is cut into runs of slopeCount rows, and each run takes slopes from the first. For
// example, 5 rows and 2 slopes give runs of 2, 2 and 1 rows, so row r uses slope r mod 2.
void ActivationPReLU::apply(Matrix& matrix)
{
    const Eigen::Index rows = matrix.rows();
    const auto slopeCount = static_cast<Eigen::Index>(negative_slopes.size());
    for (Eigen::Index c = 0; c < matrix.cols(); ++c)
    {
        float* column = matrix.col(c).data();
        for (Eigen::Index first = 0; first < rows; first += slopeCount)
            apply_leaky(column + first, static_cast<long>(std::min(slopeCount, rows - first)), negative_slopes.data());
    }
}

void ActivationPReLU::apply(float* data, long size)
{
    if (negative_slopes.size() == 1)
    {
        apply_leaky(data, size, negative_slopes.front());
        return;
    }
    // With several slopes the flat data is cut into runs of slopeCount values, so value i uses
    // slope i mod slopeCount.
    const auto slopeCount = static_cast<long>(negative_slopes.size());
    for (long first = 0; first < size; first += slopeCount)
        apply_leaky(data + first, std::min(slopeCount, size - first), negative_slopes.data());
}

void ActivationSigmoid::apply(float* data, long size)
{
    // For a large negative x, expf(-x) overflows to infinity and the result is 0.
    for (long i = 0; i < size; ++i)
        data[i] = 1.0f / (expf(-data[i]) + 1.0f);
}

void ActivationSwish::apply(float* data, long size)
{
    for (long i = 0; i < size; ++i)
    {
        const float x = data[i];
        data[i] = (1.0f / (expf(-x) + 1.0f)) * x;
    }
}

void ActivationHardSwish::apply(float* data, long size)
{
    constexpr float oneSixth = 0.16666667f;
    for (long i = 0; i < size; ++i)
    {
        const float x = data[i];
        const float shifted = x + 3.0f;
        // h clamps x + 3 to [0, 6], so the result is 0 for x <= -3 and x (up to rounding) for x >=
        // 3.
        const float h = shifted < 0.0f ? 0.0f : (shifted > 6.0f ? 6.0f : shifted);
        data[i] = (h * x) * oneSixth;
    }
}

ActivationLeakyHardTanh::ActivationLeakyHardTanh(const float minVal, const float maxVal, const float minSlope,
                                                 const float maxSlope)
    : min_val(minVal), max_val(maxVal), min_slope(minSlope), max_slope(maxSlope)
{
}

void ActivationLeakyHardTanh::apply(float* data, long size)
{
    const float low = min_val;
    const float high = max_val;
    const float lowSlope = min_slope;
    const float highSlope = max_slope;
    for (long i = 0; i < size; ++i)
    {
        const float x = data[i];
        // Both candidates are computed for each element before one is chosen. With low = -1 and
        // lowSlope = 0.01, x = -3 gives (-2)(0.01) - 1 = -1.02.
        const float below = (x - low) * lowSlope + low;
        const float above = (x - high) * highSlope + high;
        data[i] = x < low ? below : (x > high ? above : x);
    }
}

void ActivationSoftsign::apply(float* data, long size)
{
    for (long i = 0; i < size; ++i)
    {
        const float x = data[i];
        // The output lies strictly between -1 and 1; for example, x = 3 gives 0.75.
        data[i] = x / (std::fabs(x) + 1.0f);
    }
}
} // namespace neural::activations
