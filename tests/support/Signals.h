#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace kez::test
{
// `count` values drawn uniformly from [low, high) with a fixed seed, so that a failing case
// sees the same signal or weights when it is run again.
template <typename Sample>
std::vector<Sample> uniformNoise(const std::size_t count, const unsigned seed, const Sample low, const Sample high)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<Sample> uniform(low, high);
    std::vector<Sample> values(count);
    for (Sample& value : values)
        value = uniform(generator);
    return values;
}

// Runs a one-in, one-out processor over `input` in blocks of `block` frames (the last may be
// shorter). The processor gets a copy of the input, so that one that writes to its input cannot
// change what the caller compares against.
template <typename Processor>
std::vector<double> processInBlocks(Processor& processor, const std::vector<double>& input, const int block)
{
    std::vector<double> in = input;
    std::vector<double> out(input.size());
    for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t>(block))
    {
        const int frames = static_cast<int>(std::min(static_cast<std::size_t>(block), input.size() - start));
        double* inPointers[] = {in.data() + start};
        double* outPointers[] = {out.data() + start};
        processor.process(inPointers, outPointers, frames);
    }
    return out;
}
} // namespace kez::test
