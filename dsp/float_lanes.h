#pragma once

#include <cstddef>
#include <cstring>

namespace dsp
{
// Eight floats in one value: one AVX register on x86-64-v3, two SSE registers on older targets. The
// vector kernels load and store them through memcpy, which makes no alignment assumption.
constexpr std::size_t kLanes = 8;
typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));

inline Lanes Load(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store(float* p, const Lanes v) { std::memcpy(p, &v, sizeof v); }
} // namespace dsp
