/*
 * Checks FastFloatMath::log2 and exp2 against double-precision std::log2 and std::exp2: sweeps
 * bound the error, and exact cases pin powers of two and the clamped ends.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plugin/effects/FastFloatMath.h"

namespace
{
TEST(FastFloatMath, Log2StaysWithinTwoRoundingsOverTheDetectorsRange)
{
    // Relative error where |log2 x| > 1, absolute below: the compressor turns it into decibels.
    struct Range
    {
        float from, to;
    };
    for (const Range range : {Range{1e-9f, 1e-3f}, Range{1e-3f, 0.7f}, Range{0.7f, 1.5f}, Range{1.5f, 1e6f}})
        for (float x = range.from; x < range.to; x *= 1.0001f)
        {
            const double exact = std::log2(static_cast<double>(x));
            // Dividing by max(1, |exact|) makes the error absolute near x = 1, where log2
            // approaches zero, and relative elsewhere.
            const double error = std::fabs(FastFloatMath::log2(x) - exact) / std::max(1.0, std::fabs(exact));
            ASSERT_LT(error, 2.4e-7) << x;
        }
    for (int power = -126; power <= 127; ++power)
        ASSERT_EQ(FastFloatMath::log2(std::ldexp(1.0f, power)), static_cast<float>(power)) << power;
}

TEST(FastFloatMath, Exp2StaysWithinTwoRoundingsAndHoldsItsEnds)
{
    // The step grows with |y|, so points stay dense near zero and spread out towards the ends.
    for (float y = -126.0f; y < 126.0f; y += 0.000731f * (1.0f + std::fabs(y)))
    {
        const double exact = std::exp2(static_cast<double>(y));
        ASSERT_LT(std::fabs(FastFloatMath::exp2(y) - exact) / exact, 2.4e-7) << y;
    }
    EXPECT_EQ(FastFloatMath::exp2(0.0f), 1.0f);
    // Inputs below the range, down to minus infinity, clamp to 2^-126; large inputs clamp to
    // 2^126.
    EXPECT_EQ(FastFloatMath::exp2(-1000.0f), std::ldexp(1.0f, -126));
    EXPECT_EQ(FastFloatMath::exp2(-std::numeric_limits<float>::infinity()), std::ldexp(1.0f, -126));
    EXPECT_EQ(FastFloatMath::exp2(1000.0f), std::ldexp(1.0f, 126));
    EXPECT_TRUE(std::isnan(FastFloatMath::exp2(std::numeric_limits<float>::quiet_NaN())));
}
} // namespace
