/*
 * Turns processed frame counts into Google Benchmark counters. Rate counters are divided by the
 * run's time, and kInvert flips them, so an amount per sample becomes a time per sample.
 */
#include "bench/support/SampleCounters.h"

namespace kez::bench
{
double processedSamples(const benchmark::State& state, const double framesPerIteration)
{
    return static_cast<double>(state.iterations()) * framesPerIteration;
}

void reportNsPerSample(benchmark::State& state, const double samples)
{
    // Inverted, the counter is time / (samples × 1e-9), which is nanoseconds per sample.
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void reportRealtimeShare(benchmark::State& state, const double samples, const double sampleRate)
{
    // Inverted, the counter is time over seconds of audio, so 0.5 s spent on 1 s of audio reads
    // 0.5.
    state.counters["realtime_share"] =
        benchmark::Counter(samples / sampleRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void reportPeakFraction(benchmark::State& state, const char* name, const double multiplyAdds,
                        const double peakPerSecond)
{
    // Not inverted, so this is the achieved multiply-adds per second divided by the peak rate.
    state.counters[name] = benchmark::Counter(multiplyAdds / peakPerSecond, benchmark::Counter::kIsRate);
}
} // namespace kez::bench
