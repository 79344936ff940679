#pragma once

#include <cstdint>

namespace neural
{
// Counts that saturate at INT64_MAX, so that a huge configuration is refused rather than wrapped.
inline std::int64_t saturating_product(const std::int64_t a, const std::int64_t b)
{
    std::int64_t result = 0;
    return __builtin_mul_overflow(a, b, &result) ? INT64_MAX : result;
}

inline std::int64_t saturating_sum(const std::int64_t a, const std::int64_t b)
{
    std::int64_t result = 0;
    return __builtin_add_overflow(a, b, &result) ? INT64_MAX : result;
}
} // namespace neural
