#pragma once

#include <benchmark/benchmark.h>

namespace kez::bench
{
// Frames processed over all of the benchmark's iterations.
double processedSamples(const benchmark::State& state, double framesPerIteration);

// Nanoseconds of CPU time per processed sample.
void reportNsPerSample(benchmark::State& state, double samples);

// Share of one core that running in real time at `sampleRate` would take.
void reportRealtimeShare(benchmark::State& state, double samples, double sampleRate);

// Under `name`: the fraction of the core's peak rate that `multiplyAdds` over the run achieved.
void reportPeakFraction(benchmark::State& state, const char* name, double multiplyAdds, double peakPerSecond);
} // namespace kez::bench
