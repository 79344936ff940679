/*
 * Shared helpers for the model benchmarks: fixed-seed uniform weights, and a runner that resets a
 * model, builds one noise block and times the benchmark loop with a steady clock.
 */
#include "bench/support/ModelBench.h"

#include <chrono>
#include <random>

namespace kez::bench
{
std::vector<float> randomWeights(const std::size_t count, const unsigned seed, const float low, const float high)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> spread(low, high);
    std::vector<float> weights(count);
    for (float& value : weights)
        value = spread(generator);
    return weights;
}

double runModelOnNoise(benchmark::State& state, neural::DSP& model, const int block)
{
    model.Reset(kModelSampleRate, block);
    // A fixed seed, so every model is fed the same noise, and one block is reused on every
    // iteration.
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> spread(-0.5, 0.5);
    std::vector<double> input(static_cast<std::size_t>(block));
    for (double& value : input)
        value = spread(generator);
    std::vector<double> output(input.size());
    double* in[] = {input.data()};
    double* out[] = {output.data()};
    // The steady clock spans the whole benchmark loop, and its wall-clock seconds are returned
    // beside the library's own timing.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        model.process(in, out, block);
        benchmark::DoNotOptimize(output.data());
        // Forces the stores of each call to memory, so the work cannot be merged across
        // iterations.
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}
} // namespace kez::bench
