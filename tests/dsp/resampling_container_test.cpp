/*
 * Tests a Lanczos resampler and a container that resamples host audio to 48 kHz, calls a block
 * function at that rate and resamples the result back. Reset sets the host rate and block size
 * before any processing. Stream feeds a signal through the container in blocks that cycle through
 * a list of lengths. MeasureDelay fits the settled output to a 300 Hz sine to get the delay and
 * gain of the round trip. The tests cover the kernel tables, rate checks, the latency table and
 * the reported delay, independence from the block partition, callback block lengths, empty,
 * fractional and refused rates, taking over another container's stream, and allocation.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/resampling_container.h"
#include "tests/dsp/stderr_capture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

namespace
{
using Container = dsp::ResamplingContainer<double, 1, 12>;
using Resampler = dsp::LanczosResampler<double, 1, 12>;

constexpr double kEncapsulatedRate = 48000.0;

// Copying straight through turns the container into a pure down-and-up resampling round trip.
const Container::BlockProcessFunc kIdentity = [](double** in, double** out, int frames)
{ std::copy(in[0], in[0] + frames, out[0]); };

// Runs the signal through the container in blocks of the given lengths, cycling through them.
std::vector<double> Stream(Container& container, std::vector<double> input, const std::vector<int>& blocks,
                           const Container::BlockProcessFunc& func = kIdentity)
{
    std::vector<double> output(input.size());
    std::size_t start = 0;
    for (std::size_t b = 0; start < input.size(); ++b)
    {
        // The last block is clipped to the samples that remain. A zero-length entry leaves start
        // unchanged and the loop simply moves on to the next length.
        const int frames = std::min(blocks[b % blocks.size()], static_cast<int>(input.size() - start));
        double* in[] = {input.data() + start};
        double* out[] = {output.data() + start};
        container.ProcessBlock(in, out, frames, func);
        start += static_cast<std::size_t>(frames);
    }
    return output;
}

std::vector<double> Sine(std::size_t count, double frequency, double rate)
{
    std::vector<double> out(count);
    for (std::size_t n = 0; n < count; ++n)
        out[n] = 0.5 * std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / rate);
    return out;
}

// Delay in samples of a sine of the given frequency through the container, from a least-squares fit
// of the settled output to sine and cosine at that frequency.
double MeasureDelay(Container& container, double rate, double& gain)
{
    const double frequency = 300.0;
    // Half a second of signal is streamed, and the fit skips its first quarter so that the
    // start-up silence and the latency do not enter the sums.
    const std::size_t length = static_cast<std::size_t>(rate / 2);
    const std::vector<double> out = Stream(container, Sine(length, frequency, rate), {512});
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    const double w = 2.0 * M_PI * frequency / rate;
    for (std::size_t n = length / 4; n < length; ++n)
    {
        const double s = std::sin(w * static_cast<double>(n));
        const double c = std::cos(w * static_cast<double>(n));
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += out[n] * s;
        yc += out[n] * c;
    }
    // a and b solve the two normal equations of the least-squares fit of out against sin and cos.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det; // out = a sin + b cos = g sin(w n - w D)
    const double b = (yc * ss - ys * sc) / det;
    // The input sine has amplitude 0.5, so it is doubled to express the gain as a ratio.
    gain = 2.0 * std::hypot(a, b);
    // With a sin + b cos = g sin(wn + φ), where φ = atan2(b, a) = -wD, the delay is -φ / w. It is
    // unambiguous only within half a 300 Hz period.
    return -std::atan2(b, a) / w;
}

// Rates the processor meets, with the host samples of silence that Reset puts ahead of the up
// resampler. The whole path delays by that latency, one host sample and one encapsulated sample.
struct RateCase
{
    double rate;
    int latency;
};
const std::vector<RateCase> kRates = {{22050, 21}, {32000, 24},  {44100, 27}, {88200, 39},
                                      {96000, 42}, {176400, 65}, {192000, 70}};

// One encapsulated sample is rate / 48000 host samples. At 44100 Hz this gives 27 + 1 + 0.91875 =
// 28.91875.
double ExpectedDelay(const RateCase& c) { return c.latency + 1.0 + c.rate / kEncapsulatedRate; }

std::vector<double> Noise(std::size_t count, unsigned seed) { return kez::test::uniformNoise(count, seed, -0.5, 0.5); }

TEST(LanczosResampler, KernelTableHasUnitCentresAndNearZeroCrossings)
{
    // Constructing a resampler makes sure the static tables are filled.
    const Resampler resampler(44100.0f, 48000.0f);
    ASSERT_TRUE(Resampler::sTablesInitialized);
    // Row 0 has its single unit tap at the centre, tap 12 of 24. Row 8192 has its unit tap one
    // position earlier, at tap 11.
    EXPECT_EQ(Resampler::sTable[0][12], 1.0);
    EXPECT_EQ(Resampler::sTable[8192][11], 1.0);
    for (int k = 0; k < 24; ++k)
    {
        if (k != 12)
        {
            EXPECT_NEAR(Resampler::sTable[0][k], 0.0, 1e-12) << k;
        }
        // Each delta row is the difference between the next table row and this one.
        EXPECT_EQ(Resampler::sDeltaTable[100][k], Resampler::sTable[101][k] - Resampler::sTable[100][k]);
    }
    // Row 4096 is a half-sample offset, so the centre tap equals the Lanczos kernel
    // a·sin(πx)·sin(πx/a) / (π²x²) with a = 12 and x = 0.5.
    EXPECT_NEAR(Resampler::sTable[4096][12],
                12.0 * std::sin(M_PI * 0.5) * std::sin(M_PI * 0.5 / 12.0) / (M_PI * M_PI * 0.25), 1e-15);
}

TEST(LanczosResampler, RefusesRatesBelowOneHertz)
{
    // Zero, negative values, fractions below 1 Hz and NaN are all rejected, for the input rate and
    // the output rate alike.
    for (const float rate : {0.0f, -44100.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()})
    {
        EXPECT_THROW(Resampler(rate, 48000.0f), std::invalid_argument) << rate;
        EXPECT_THROW(Resampler(48000.0f, rate), std::invalid_argument) << rate;
    }
}

TEST(ResamplingContainer, DelaysByTheLatencyTableWithAFlatPassband)
{
    for (const RateCase& c : kRates)
    {
        Container container;
        // Before any Reset the container reports no delay.
        EXPECT_EQ(container.GetDelay(), 0.0);
        container.Reset(c.rate, 512);
        EXPECT_EQ(container.GetLatency(), c.latency) << c.rate;
        double gain = 0.0;
        const double measured = MeasureDelay(container, c.rate, gain);
        EXPECT_NEAR(measured, ExpectedDelay(c), 1e-3) << c.rate;
        // What the container tells its owner, who reports it to the host, is the delay it really has.
        EXPECT_NEAR(container.GetDelay(), measured, 1e-3) << c.rate;
        EXPECT_NEAR(gain, 1.0, 1e-3) << c.rate;

        // A second Reset at the same rate silences what is held and keeps the latency.
        Stream(container, Noise(5000, 1), {777});
        // Reset after the noise must clear the held samples, so that silence comes out exactly
        // zero while the delay stays unchanged.
        container.Reset(c.rate, 512);
        const std::vector<double> afterReset = Stream(container, std::vector<double>(3000, 0.0), {300});
        EXPECT_EQ(*std::max_element(afterReset.begin(), afterReset.end()), 0.0) << c.rate;
        EXPECT_EQ(*std::min_element(afterReset.begin(), afterReset.end()), 0.0) << c.rate;
        EXPECT_NEAR(MeasureDelay(container, c.rate, gain), ExpectedDelay(c), 1e-3) << c.rate;
    }
}

TEST(ResamplingContainer, OutputDoesNotDependOnTheBlockPartitionAndNeverFallsShort)
{
    std::mt19937 generator(5);
    std::uniform_int_distribution<int> anyLength(1, 8192);
    std::vector<int> randomBlocks(64);
    for (int& b : randomBlocks)
        b = anyLength(generator);
    // The partitions include single samples, blocks far larger than the 512 given to Reset, a
    // zero-length block and random lengths.
    const std::vector<std::vector<int>> partitions = {{1},          {2, 3, 5, 7, 8}, {8192}, {8191, 1, 4096},
                                                      randomBlocks, {20000, 3},      {0, 64}};
    const std::vector<double> input = Noise(40000, 2);

    for (const RateCase& c : kRates)
    {
        // Any text written to stderr during streaming counts as a failure.
        kez::test::StderrCapture errors;
        Container reference;
        reference.Reset(c.rate, 512);
        const std::vector<double> expected = Stream(reference, input, {512});
        for (const std::vector<int>& blocks : partitions)
        {
            Container container;
            container.Reset(c.rate, 512);
            // Reading positions are computed afresh for every pull, so only the last bits may differ.
            const std::vector<double> output = Stream(container, input, blocks);
            for (std::size_t n = 0; n < output.size(); ++n)
                ASSERT_NEAR(output[n], expected[n], 1e-9) << c.rate << " Hz, first block " << blocks[0] << ", " << n;
        }
        EXPECT_EQ(errors.Text(), "") << c.rate;
    }
}

TEST(ResamplingContainer, CallbackBlocksStayWithinTheEncapsulatedBuffer)
{
    struct Case
    {
        int hostBlock;
        int longestCallback;
    };
    // At 44.1 kHz the encapsulated buffer holds ceil(8192 x 48000 / 44100) = 8917 samples.
    for (const Case& c : {Case{512, 558}, Case{8192, 8917}, Case{30000, 8917}})
    {
        Container container;
        container.Reset(44100.0, c.hostBlock);
        int longest = 0;
        const Container::BlockProcessFunc recordLongest = [&longest](double** in, double** out, int frames)
        {
            longest = std::max(longest, frames);
            std::copy(in[0], in[0] + frames, out[0]);
        };
        Stream(container, Noise(90000, 3), {c.hostBlock}, recordLongest);
        EXPECT_LE(longest, c.longestCallback) << c.hostBlock;
        // The lower bound allows for rounding of the resampling position, so the longest callback
        // reaches the limit or falls one short of it.
        EXPECT_GE(longest, c.longestCallback - 1) << c.hostBlock;
    }
}

TEST(ResamplingContainer, EmptyBlockRightAfterResetReturns)
{
    for (const RateCase& c : kRates)
    {
        kez::test::StderrCapture errors;
        Container container;
        container.Reset(c.rate, 512);
        // Null buffers with zero frames must return without writing anything or printing an error.
        double* none[] = {nullptr};
        container.ProcessBlock(none, none, 0, kIdentity);
        Stream(container, Noise(4000, 4), {256});
        EXPECT_EQ(errors.Text(), "") << c.rate;
    }
}

TEST(ResamplingContainer, FractionalRateIsReportedByBothResamplersAndTruncated)
{
    kez::test::StderrCapture errors;
    Container container;
    container.Reset(44100.5, 512);
    // The message appears twice, once from each resampler, and the rate is truncated to 44100 Hz.
    const std::string message = "Expected long-like sample rate; got 44100.5 instead! Truncating...\n";
    EXPECT_EQ(errors.Text(), message + message);
    double gain = 0.0;
    // The delay has to match the 44100 Hz entry of the table, within a looser tolerance.
    EXPECT_NEAR(MeasureDelay(container, 44100.0, gain), ExpectedDelay({44100, 27}), 1e-2);
}

TEST(ResamplingContainer, RefusedRateProcessesToSilenceWithoutCallingTheFunction)
{
    for (const double rate :
         {0.0, -44100.0, 0.25, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        Container container;
        container.Reset(44100.0, 512);
        // A refused rate after a valid Reset leaves the container silent: the function is never
        // called and the output is all zeros.
        container.Reset(rate, 512);
        bool called = false;
        const Container::BlockProcessFunc spy = [&called](double**, double**, int) { called = true; };
        const std::vector<double> out = Stream(container, Noise(1000, 6), {100}, spy);
        EXPECT_FALSE(called) << rate;
        EXPECT_EQ(out, std::vector<double>(1000, 0.0)) << rate;
    }
}

// A container that takes another's place in the stream returns from then on exactly what the other returns,
// whatever it held before; one that joins only the other's input returns what a container gives whose
// function was silent until then.
TEST(ResamplingContainer, TakingAnotherContainersPlaceInTheStreamContinuesItExactly)
{
    const Container::BlockProcessFunc silence = [](double**, double** out, int frames)
    { std::fill(out[0], out[0] + frames, 0.0); };
    const std::vector<double> before = Noise(6000, 8), stale = Noise(5000, 9), after = Noise(6000, 10);
    for (const RateCase& c : kRates)
    {
        Container original, silentUntilNow, continuing, joining;
        for (Container* container : {&original, &silentUntilNow, &continuing, &joining})
            container->Reset(c.rate, 512);
        Stream(original, before, {300});
        Stream(silentUntilNow, before, {300}, silence);
        Stream(continuing, stale, {77});
        Stream(joining, stale, {77});

        // ContinueStreamOf takes over the whole state of the original. JoinInputOf takes over only
        // the input side, so its output matches a container whose function has been silent so far.
        continuing.ContinueStreamOf(original);
        joining.JoinInputOf(original);
        // Each container streams after exactly once, so the comparisons are exact whichever side
        // is evaluated first.
        EXPECT_EQ(Stream(continuing, after, {300}), Stream(original, after, {300})) << c.rate;
        EXPECT_EQ(Stream(joining, after, {300}), Stream(silentUntilNow, after, {300})) << c.rate;
    }
}

TEST(ResamplingContainer, ProcessingAllocatesNothing)
{
    Container container;
    container.Reset(44100.0, 512);
    std::vector<double> input = Noise(20000, 7);
    std::vector<double> output(input.size());
    double* in[] = {input.data()};
    double* out[] = {output.data()};
    kez::test::AllocationCounter allocations;
    // Includes a zero-length block and one as long as the whole 20000-sample buffer. The counter
    // starts after all buffers exist.
    for (const int frames : {512, 1, 8192, 20000, 0, 4097})
        container.ProcessBlock(in, out, frames, kIdentity);
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(allocations.deallocations(), 0u);
}
} // namespace
