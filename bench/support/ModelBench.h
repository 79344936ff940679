#pragma once

#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "neural/model.h"

namespace kez::bench
{
constexpr double kModelSampleRate = 48000.0;

// Weights drawn uniformly from [low, high) with a fixed seed, so that every run times the same model.
std::vector<float> randomWeights(std::size_t count, unsigned seed, float low, float high);

// Resets `model` for blocks of `block` frames at 48 kHz, then processes one fixed block of noise
// per benchmark iteration. Returns the wall-clock seconds the iterations took.
double runModelOnNoise(benchmark::State& state, neural::DSP& model, int block);
} // namespace kez::bench
