/*
 * Estimates the core's peak multiply-add rate by timing chains of independent multiply-adds that
 * stay in registers. With FMA and AVX2 the chains use eight-lane fused multiply-adds; otherwise
 * they use four-lane float arrays left to the compiler. The measuring function times three runs
 * and keeps the fastest.
 */
#include "bench/support/PeakRate.h"

#include <algorithm>
#include <chrono>

#if defined(__FMA__) && defined(__AVX2__)
#include <immintrin.h>
#endif

namespace kez::bench
{
namespace
{
constexpr int kAccumulators = 10; // enough independent chains to hide the multiply-add latency
constexpr long kIterations = 20'000'000;

#if defined(__FMA__) && defined(__AVX2__)
constexpr int kLanes = 8;

float runLoop(float seed)
{
    __m256 acc[kAccumulators];
    for (int i = 0; i < kAccumulators; ++i)
        acc[i] = _mm256_set1_ps(seed + static_cast<float>(i));
    // A scale just below one plus a tiny offset pulls each lane toward the fixed point 1e-7 / 1e-6
    // = 0.1, so the values stay finite and normal across 20 million steps.
    const __m256 scale = _mm256_set1_ps(0.999999f);
    const __m256 offset = _mm256_set1_ps(1.0e-7f);
    for (long n = 0; n < kIterations; ++n)
        for (int i = 0; i < kAccumulators; ++i)
            acc[i] = _mm256_fmadd_ps(acc[i], scale, offset);
    __m256 sum = acc[0];
    for (int i = 1; i < kAccumulators; ++i)
        sum = _mm256_add_ps(sum, acc[i]);
    alignas(32) float lanes[kLanes];
    _mm256_store_ps(lanes, sum);
    // Only one lane is returned, but the sum depends on every accumulator, so no chain can be
    // dropped.
    return lanes[0];
}
#else
// Four lanes per accumulator give the compiler a vectorisable inner loop, and the operation count
// assumes exactly these lanes.
constexpr int kLanes = 4;

float runLoop(float seed)
{
    float acc[kAccumulators][kLanes];
    for (int i = 0; i < kAccumulators; ++i)
        std::fill(acc[i], acc[i] + kLanes, seed + static_cast<float>(i));
    for (long n = 0; n < kIterations; ++n)
        for (int i = 0; i < kAccumulators; ++i)
            for (int l = 0; l < kLanes; ++l)
                acc[i][l] = acc[i][l] * 0.999999f + 1.0e-7f;
    float sum = 0.0f;
    for (int i = 0; i < kAccumulators; ++i)
        sum += acc[i][0];
    return sum;
}
#endif
} // namespace

double measurePeakMultiplyAddsPerSecond()
{
    double best = 0.0;
    // Storing each result in a volatile keeps the timed loop from being optimised away.
    volatile float sink = 0.0f;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto start = std::chrono::steady_clock::now();
        sink = runLoop(1.0f + static_cast<float>(attempt));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // 20,000,000 × 10 × 8 = 1.6e9 multiply-adds per attempt on the AVX2 path, and 8e8 on the
        // four-lane path.
        const double operations = static_cast<double>(kIterations) * kAccumulators * kLanes;
        best = std::max(best, operations / elapsed.count());
    }
    (void)sink;
    return best;
}
} // namespace kez::bench
