#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Base-2 logarithm and power in single precision, within a few roundings of the library functions,
// written without branches or calls so that loops over whole blocks of samples can use vector lanes.
namespace FastFloatMath
{
inline std::int32_t bitsOf(float x)
{
    std::int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline float floatOf(std::int32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// log2(x) for a positive normal x. The mantissa is folded into [sqrt(1/2), sqrt(2)), where the
// series of atanh in t = (m - 1) / (m + 1) (|t| < 0.172) reaches single precision in five terms.
inline float log2(float x)
{
    const std::int32_t bits = bitsOf(x);
    float exponent = static_cast<float>(((bits >> 23) & 0xff) - 127);
    float mantissa = floatOf((bits & 0x007fffff) | 0x3f800000);
    const bool fold = mantissa > 1.41421356f;
    mantissa *= fold ? 0.5f : 1.0f;
    exponent += fold ? 1.0f : 0.0f;
    const float t = (mantissa - 1.0f) / (mantissa + 1.0f);
    const float t2 = t * t;
    const float series = 1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f))));
    constexpr float twoOverLn2 = 2.88539008f; // 2 / ln 2
    return exponent + twoOverLn2 * t * series;
}

// 2^y. Results below 2^-126 or above 2^126 are held there; NaN gives NaN.
inline float exp2(float y)
{
    const float held = y < -126.0f ? -126.0f : (y > 126.0f ? 126.0f : y);
    const bool isNumber = held == held;
    const float whole = std::floor((isNumber ? held : 0.0f) + 0.5f);
    const float f = held - whole; // within [-0.5, 0.5]
    // Taylor series of e^(f ln 2) to the seventh power: below 6e-9 relative on this interval.
    constexpr float c1 = 0.693147181f, c2 = 0.240226507f, c3 = 0.0555041087f, c4 = 0.00961812911f, c5 = 0.00133335581f,
                    c6 = 0.000154035304f, c7 = 1.52527339e-05f;
    const float p = 1.0f + f * (c1 + f * (c2 + f * (c3 + f * (c4 + f * (c5 + f * (c6 + f * c7))))));
    return p * floatOf((static_cast<std::int32_t>(whole) + 127) << 23);
}
} // namespace FastFloatMath
