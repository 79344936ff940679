#pragma once

#include <chrono>

#include <benchmark/benchmark.h>

namespace kez::bench
{
// Runs two alternatives in turns, one call of each per iteration, and reports each one's nanoseconds
// per frame and the first's time over the second's. Taking turns exposes both to the same load of a
// shared machine, so that their ratio holds even when the absolute times drift.
template <typename First, typename Second>
void timeInTurns(benchmark::State& state, const double framesPerCall, const char* firstName, First&& first,
                 const char* secondName, Second&& second, const char* ratioName)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration firstTime{};
    Clock::duration secondTime{};
    for (auto _ : state)
    {
        const auto start = Clock::now();
        first();
        const auto middle = Clock::now();
        second();
        firstTime += middle - start;
        secondTime += Clock::now() - middle;
    }
    const double frames = static_cast<double>(state.iterations()) * framesPerCall;
    const auto nanoseconds = [](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); };
    state.counters[firstName] = nanoseconds(firstTime) / frames;
    state.counters[secondName] = nanoseconds(secondTime) / frames;
    state.counters[ratioName] = nanoseconds(firstTime) / nanoseconds(secondTime);
}
} // namespace kez::bench
