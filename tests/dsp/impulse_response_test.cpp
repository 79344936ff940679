/*
 * Tests for dsp::ImpulseResponse, built either from raw float samples with their rate or from a
 * WAV file path, and always for a target rate. Each test builds its own response and drives it
 * through Process, one block after another. The history carried between calls lets split blocks
 * join into one continuous convolution. Results are checked against expected values computed here:
 * the raw samples rendered to the target rate, scaled by Scale(), cut to kMaxTaps and summed
 * directly in double. Further tests cover silence on unusable data, sharing channel 0 across
 * channels, WAV status codes, ClearState and heap use.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/impulse_response.h"
#include "tests/dsp/stderr_capture.h"
#include "tests/dsp/wav_bytes.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

namespace
{
using dsp::ImpulseResponse;

// Number of rendered taps kept: an impulse's output is expected to be zero from this index on,
// even when the raw data is longer.
constexpr std::size_t kMaxTaps = 8192;

// Most taps are convolved in the frequency domain, whose single-precision rounding differs from that
// of a direct sum by this much at most on signals of the sizes used here.
constexpr double kRounding = 1e-7;

// -18 dB at 48 kHz, scaled with the target rate.
float Scale(double targetRate) { return static_cast<float>(std::pow(10.0, -18.0 / 20.0) * 48000.0 / targetRate); }

// Points every input channel at the same buffer, runs one Process call over the whole vector and
// copies channel 0's first input.size() samples out of the returned buffers, so the result no
// longer depends on them.
std::vector<double> ProcessMono(ImpulseResponse& ir, std::vector<double> input, unsigned long channels = 1)
{
    std::vector<double*> in(channels, input.data());
    double** out = ir.Process(in.data(), channels, input.size());
    return std::vector<double>(out[0], out[0] + input.size());
}

// The response to a unit impulse: the rendered samples times the scale, then silence.
std::vector<double> ImpulseOutput(ImpulseResponse& ir, std::size_t length)
{
    // The output has `length` samples, so a length of kMaxTaps or more exposes every kept tap.
    std::vector<double> impulse(length, 0.0);
    impulse[0] = 1.0;
    return ProcessMono(ir, impulse);
}

// Seeded, so every run and every instance built from the same seed sees the same noise in [-1, 1].
std::vector<float> Noise(std::size_t count, unsigned seed) { return kez::test::uniformNoise(count, seed, -1.0f, 1.0f); }

TEST(ImpulseResponse, AtItsOwnRateKeepsTheFirst8192SamplesScaled)
{
    const std::vector<float> raw = Noise(10000, 1);
    ImpulseResponse ir({raw, 48000.0}, 48000.0);
    const std::vector<double> out = ImpulseOutput(ir, 9000);
    const float scale = Scale(48000.0);
    // 10^(-18/20) is about 0.1259; comparing the float exactly pins the scale that the
    // expectations below are built on.
    EXPECT_EQ(scale, static_cast<float>(0.12589254117941673));
    // The first output sample is compared exactly, not within kRounding.
    EXPECT_EQ(out[0], static_cast<double>(raw[0] * scale));
    for (std::size_t k = 0; k < out.size(); ++k)
        ASSERT_NEAR(out[k], k < kMaxTaps ? static_cast<double>(raw[k] * scale) : 0.0, kRounding) << k;
    // The raw data is kept whole, including the samples beyond kMaxTaps.
    EXPECT_EQ(ir.GetRawData().samples, raw);
    EXPECT_EQ(ir.GetRawData().sampleRate, 48000.0);
}

TEST(ImpulseResponse, RendersCatmullRomValuesAndScalesForTheTargetRate)
{
    struct Case
    {
        double targetRate;
        float scale;
        std::vector<float> rendered;
    };
    // One raw sample of 1.0 at 48 kHz: halfway to the trailing zero the curve gives 0.5625.
    for (const Case& c : {Case{96000.0, static_cast<float>(0.06294627058970836), {1.0f, 0.5625f}},
                          Case{44100.0, static_cast<float>(0.13702589516126992), {1.0f}}})
    {
        ImpulseResponse ir({{1.0f}, 48000.0}, c.targetRate);
        EXPECT_EQ(Scale(c.targetRate), c.scale);
        const std::vector<double> out = ImpulseOutput(ir, 8);
        for (std::size_t k = 0; k < out.size(); ++k)
            EXPECT_EQ(out[k], k < c.rendered.size() ? static_cast<double>(c.rendered[k] * c.scale) : 0.0)
                << c.targetRate << " Hz, sample " << k;
    }
}

TEST(ImpulseResponse, RenderingFollowsTheRawCurveInTime)
{
    // Catmull-Rom reproduces straight lines exactly, so inside a ramp the rendered value at target
    // sample k is the ramp at k x R / F raw samples. The leading pad zero continues the ramp.
    const double step = 1.0 / 4096.0;
    std::vector<float> ramp(3000);
    // Raw sample i holds step x (i + 1), so the zero before index 0 lies on the same line.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(step * static_cast<double>(i + 1));
    for (const double target : {44100.0, 96000.0, 22050.0})
    {
        ImpulseResponse ir({ramp, 48000.0}, target);
        const std::vector<double> out = ImpulseOutput(ir, 2000);
        const float scale = Scale(target);
        for (std::size_t k = 0; k < out.size(); ++k)
        {
            // For example 96 kHz, k = 3 gives raw position 1.5 and an expected unscaled value of
            // step x 2.5.
            const double rawPosition = static_cast<double>(k) * 48000.0 / target;
            // Near raw index 2999 the curve's neighbours include the trailing zeros and it bends
            // away from the line; at 22050 Hz this also ends the loop long before k reaches 2000.
            if (rawPosition > 2990.0)
                break;
            // Dividing by the scale compares the unscaled curve with the ramp.
            ASSERT_NEAR(out[k] / scale, step * (rawPosition + 1.0), 1e-6) << target << " Hz, sample " << k;
        }
    }
}

TEST(ImpulseResponse, ConvolvesLikeADirectConvolutionAcrossBlocksAndHistoryWraps)
{
    std::mt19937 generator(7);
    std::uniform_int_distribution<unsigned long> blockLength(1, 3000);
    const std::vector<float> raw = Noise(9500, 2);
    const std::vector<float> input = Noise(100000, 3);
    for (const double target : {44100.0, 48000.0, 96000.0})
    {
        // A separate instance reads the taps, so the one under test starts with no history.
        ImpulseResponse probe({raw, 48000.0}, target);
        const std::vector<double> taps = ImpulseOutput(probe, kMaxTaps);
        // At every target rate the first rendered tap is raw[0] times the scale.
        ASSERT_EQ(taps[0], static_cast<double>(raw[0] * Scale(target)));

        ImpulseResponse ir({raw, 48000.0}, target);
        std::vector<double> output;
        for (std::size_t start = 0; start < input.size();)
        {
            // Random lengths from 1 to 3000; the last block is clamped to the remaining input.
            const std::size_t frames = std::min<std::size_t>(blockLength(generator), input.size() - start);
            std::vector<double> block(input.begin() + static_cast<std::ptrdiff_t>(start),
                                      input.begin() + static_cast<std::ptrdiff_t>(start + frames));
            const std::vector<double> out = ProcessMono(ir, block);
            output.insert(output.end(), out.begin(), out.end());
            start += frames;
        }
        // A sample of outputs against the sum formed in double; the block sums in single precision.
        for (std::size_t i = 0; i < input.size(); i += 97)
        {
            double expected = 0.0;
            double magnitude = 0.0;
            // Input before the first sample counts as silence, hence k <= i.
            for (std::size_t k = 0; k < kMaxTaps && k <= i; ++k)
            {
                expected += taps[k] * static_cast<double>(input[i - k]);
                magnitude += std::fabs(taps[k] * static_cast<double>(input[i - k]));
            }
            // The tolerance follows the sum of absolute terms, and the 1e-12 floor keeps it above
            // zero when every term is zero.
            ASSERT_NEAR(output[i], expected, 1e-6 * magnitude + 1e-12) << target << " Hz, sample " << i;
        }
    }
}

// y[i] = sum over k of taps[k] x input[i - k], formed in double: the reference for the block sums.
std::vector<double> DirectConvolution(const std::vector<double>& taps, const std::vector<double>& input)
{
    // O(input x taps) sum in double; samples before the input's start count as zero.
    std::vector<double> output(input.size(), 0.0);
    for (std::size_t i = 0; i < input.size(); ++i)
        for (std::size_t k = 0; k < taps.size() && k <= i; ++k)
            output[i] += taps[k] * input[i - k];
    return output;
}

TEST(ImpulseResponse, KeepsItsHistoryWhenABlockIsLongerThanAnyBefore)
{
    // A host that runs short blocks and then one long one: the long block must still hear the past,
    // or the output drops for one response length and clicks.
    // Taps that sum to about 1, so that the output follows the input level.
    const std::vector<float> raw(2000, 0.004f);
    const std::vector<double> input(64 * 40 + 4096, 0.112);
    ImpulseResponse ir({raw, 48000.0}, 48000.0);
    std::vector<double> output;
    for (std::size_t start = 0; start < input.size();)
    {
        // Forty 64-frame calls, then one 4096-frame call longer than any before it.
        const std::size_t frames = start < 64 * 40 ? 64 : 4096;
        const std::vector<double> out =
            ProcessMono(ir, std::vector<double>(input.begin() + static_cast<std::ptrdiff_t>(start),
                                                input.begin() + static_cast<std::ptrdiff_t>(start + frames)));
        output.insert(output.end(), out.begin(), out.end());
        start += frames;
    }
    // The rendered taps at the raw rate: each raw value times the scale.
    const std::vector<double> taps(2000, static_cast<double>(0.004f * Scale(48000.0)));
    const std::vector<double> expected = DirectConvolution(taps, input);
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(output[i], expected[i], 1e-6) << i;
}

// A cabinet-like response: noise under an exponential decay with the energy of the factory cabinets
// (-6 dBFS noise comes out near -23 dBFS), followed by `trailingZeros` zeros.
std::vector<float> DecayingResponse(std::size_t length, double decaySamples, std::size_t trailingZeros, unsigned seed)
{
    std::vector<float> response = Noise(length, seed);
    double energy = 0.0;
    for (std::size_t k = 0; k < length; ++k)
    {
        // Noise under exp(-k / decaySamples), so tap k = decaySamples has fallen to 1/e.
        response[k] *= static_cast<float>(std::exp(-static_cast<double>(k) / decaySamples));
        energy += static_cast<double>(response[k]) * static_cast<double>(response[k]);
    }
    // Sets the sum of squared taps to 4.
    const auto gain = static_cast<float>(2.0 / std::sqrt(energy));
    for (float& tap : response)
        tap *= gain;
    // Zeros added after normalising, so they change the length but not the energy.
    response.resize(length + trailingZeros, 0.0f);
    return response;
}

TEST(ImpulseResponse, MatchesTheDirectConvolutionAtEveryCallLength)
{
    // -6 dBFS noise through responses that end within the directly convolved head, end with zeros,
    // fill the kept length or pass it. Every call length from 1 to 2048 runs on a fresh response,
    // after a first call of random length that moves the calls against the partitions.
    const std::vector<std::vector<float>> responses = {
        DecayingResponse(100, 30.0, 0, 11), DecayingResponse(1000, 300.0, 3000, 12),
        DecayingResponse(8192, 1500.0, 0, 13), DecayingResponse(12000, 2500.0, 0, 14)};
    const std::vector<float> noise = kez::test::uniformNoise(20000, 15, -0.5f, 0.5f);
    const std::vector<double> input(noise.begin(), noise.end());
    std::vector<std::vector<double>> expected;
    for (const std::vector<float>& response : responses)
    {
        // The fourth response has 12000 samples, so its reference keeps only the first 8192.
        const std::size_t kept = std::min(kMaxTaps, response.size());
        std::vector<double> taps(kept);
        for (std::size_t k = 0; k < kept; ++k)
            taps[k] = static_cast<double>(response[k] * Scale(48000.0));
        expected.push_back(DirectConvolution(taps, input));
    }

    std::mt19937 generator(16);
    std::uniform_int_distribution<std::size_t> firstCall(1, 2048);
    for (std::size_t callLength = 1; callLength <= 2048; ++callLength)
    {
        // Call lengths cycle over the responses: lengths 1, 2, 3 and 4 use responses 1, 2, 3 and
        // 0.
        const std::size_t which = callLength % responses.size();
        ImpulseResponse ir({responses[which], 48000.0}, 48000.0);
        std::vector<double> output;
        // The first call takes a random length, and the loop's step sets every later call to
        // callLength.
        for (std::size_t start = 0, frames = firstCall(generator); start < input.size(); frames = callLength)
        {
            // The last call is clamped so it never reads past the input.
            frames = std::min(frames, input.size() - start);
            const std::vector<double> out =
                ProcessMono(ir, std::vector<double>(input.begin() + static_cast<std::ptrdiff_t>(start),
                                                    input.begin() + static_cast<std::ptrdiff_t>(start + frames)));
            output.insert(output.end(), out.begin(), out.end());
            start += frames;
        }
        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR(output[i], expected[which][i], kRounding) << "calls of " << callLength << ", sample " << i;
    }
}

TEST(ImpulseResponse, AnAbsurdRawRateRendersOnlyTheTapsItKeeps)
{
    const std::vector<float> raw(1000, 0.25f);
    const auto start = std::chrono::steady_clock::now();
    // The ratio 96000 / 1 applied to 1000 samples.
    ImpulseResponse ir({raw, 1.0}, 96000.0); // would render 96 million values
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Construction must finish within a second.
    EXPECT_LT(seconds, 1.0);
    const std::vector<double> out = ImpulseOutput(ir, kMaxTaps + 100);
    // Target positions below 8192 map to raw positions under 0.086, all inside the first raw
    // interval; the output must be nonzero there and zero after.
    EXPECT_EQ(out[0], static_cast<double>(0.25f * Scale(96000.0)));
    for (std::size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(std::fabs(out[k]) > kRounding, k < kMaxTaps) << k;
}

TEST(ImpulseResponse, WithoutUsableSamplesOrRatesProcessesToSilenceOnEveryChannel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        std::vector<float> samples;
        double rawRate;
        double targetRate;
    };
    // Empty samples at equal and unequal rates; a raw rate of zero, negative or NaN; a target rate
    // of zero.
    for (const Case& c :
         {Case{{}, 48000.0, 48000.0}, Case{{}, 48000.0, 44100.0}, Case{{0.5f, 0.5f}, 0.0, 48000.0},
          Case{{0.5f, 0.5f}, -48000.0, 48000.0}, Case{{0.5f, 0.5f}, nan, 48000.0}, Case{{0.5f, 0.5f}, 48000.0, 0.0}})
    {
        ImpulseResponse ir({c.samples, c.rawRate}, c.targetRate);
        std::vector<double> input(64, 0.5);
        double* in[] = {input.data(), input.data()};
        double** out = ir.Process(in, 2, 64);
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t k = 0; k < 64; ++k)
                ASSERT_EQ(out[ch][k], 0.0) << c.rawRate << " -> " << c.targetRate;
    }
}

TEST(ImpulseResponse, CopiesChannelZerosResultToEveryChannelAndRefusesZeroChannels)
{
    ImpulseResponse ir({{1.0f, -0.5f, 0.25f}, 48000.0}, 48000.0);
    std::vector<double> first = {1.0, 0.0, 0.0, 2.0};
    std::vector<double> second = {9.0, 9.0, 9.0, 9.0};
    double* in[] = {first.data(), second.data()};
    double** out = ir.Process(in, 2, 4);
    const float scale = Scale(48000.0);
    // Channel 0's input is an impulse plus 2.0 at index 3: the three taps, then 2 x scale, because
    // the taps do not reach from index 0 to index 3.
    const std::vector<double> expected = {scale, -0.5f * scale, 0.25f * scale, 2.0f * scale};
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(out[ch][k], expected[k]) << ch << ", " << k;

    try
    {
        // Zero channels must throw a std::runtime_error with this exact message.
        ir.Process(in, 0, 4);
        ADD_FAILURE() << "zero channels accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Zero channels?");
    }
}

TEST(ImpulseResponse, ReadsAWavFileOrKeepsTheReadersStatus)
{
    const std::string good = ::testing::TempDir() + "ir_good.wav";
    kez::test::WriteFile(
        good,
        kez::test::WavBytes().Header().Fmt(1, 1, 44100, 16).Chunk("data", kez::test::Pcm16({16384, -8192})).bytes);
    ImpulseResponse fromFile(good.c_str(), 44100.0);
    // Status 0 on success, and the raw rate comes from the file.
    EXPECT_EQ(fromFile.GetStatus(), 0);
    EXPECT_EQ(fromFile.GetRawData().samples, (std::vector<float>{0.5f, -0.25f}));
    EXPECT_EQ(fromFile.GetRawData().sampleRate, 44100.0);
    const std::vector<double> out = ImpulseOutput(fromFile, 3);
    EXPECT_EQ(out, (std::vector<double>{0.5f * Scale(44100.0), -0.25f * Scale(44100.0), 0.0}));

    const std::string stereo = ::testing::TempDir() + "ir_stereo.wav";
    kez::test::WriteFile(
        stereo,
        kez::test::WavBytes().Header().Fmt(1, 2, 44100, 16).Chunk("data", kez::test::Pcm16({16384, 16384})).bytes);
    kez::test::StderrCapture errors;
    ImpulseResponse refused(stereo.c_str(), 44100.0);
    // A stereo file is refused with status 10 and one line on stderr.
    EXPECT_EQ(refused.GetStatus(), 10);
    EXPECT_EQ(errors.Text(), "Require mono (using for IR loading)\n");
    refused.ClearState();
    // After the refusal the response processes to exact silence.
    EXPECT_EQ(ImpulseOutput(refused, 4), std::vector<double>(4, 0.0));
    std::remove(good.c_str());
    std::remove(stereo.c_str());
}

TEST(ImpulseResponse, ClearedStateForgetsThePastWithoutTouchingTheHeap)
{
    // Long enough that most taps run in the frequency-domain tail; the noise stops within a partition.
    const std::vector<float> raw = Noise(9000, 5);
    // Both instances are built from the same data; only `played` hears noise.
    ImpulseResponse played({raw, 48000.0}, 44100.0);
    ImpulseResponse fresh({raw, 48000.0}, 44100.0);
    const std::vector<float> heardNoise = Noise(5000, 6);
    ProcessMono(played, std::vector<double>(heardNoise.begin(), heardNoise.end()));

    const std::vector<float> nextNoise = Noise(kMaxTaps, 7);
    // A full kMaxTaps of silence goes through both instances, so their call histories stay alike.
    std::vector<double> silence(kMaxTaps, 0.0);
    std::vector<double> next(nextNoise.begin(), nextNoise.end());
    bool silent = true;
    bool likeFresh = true;
    std::size_t allocations = 0, deallocations = 0;
    {
        // Buffers are made before the counter exists, so only ClearState and Process calls are
        // counted.
        const kez::test::AllocationCounter counter;
        played.ClearState();
        double* in[] = {silence.data()};
        const double* out = played.Process(in, 1, kMaxTaps)[0];
        silent = std::all_of(out, out + kMaxTaps, [](double y) { return y == 0.0; });
        fresh.Process(in, 1, kMaxTaps);
        in[0] = next.data();
        // 1000 + 7192 = kMaxTaps, the length of `next`, so the advancing pointer never passes its
        // end.
        for (const unsigned long frames : {1000ul, 7192ul})
        {
            const double* a = played.Process(in, 1, frames)[0];
            const double* b = fresh.Process(in, 1, frames)[0];
            // Compared exactly: clearing must leave no rounding trace of the earlier noise.
            likeFresh = likeFresh && std::equal(a, a + frames, b);
            in[0] += frames;
        }
        allocations = counter.count();
        deallocations = counter.deallocations();
    }
    EXPECT_TRUE(silent) << "silence after clearing must give exact zeros";
    EXPECT_TRUE(likeFresh) << "after clearing the response must sound as one just built";
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(deallocations, 0u);
}

TEST(ImpulseResponse, ProcessingAllocatesNothing)
{
    // Built before the counter starts, so construction is not counted.
    ImpulseResponse ir({Noise(9000, 4), 48000.0}, 44100.0);
    std::vector<double> input(8192, 0.25);
    double* in[] = {input.data()};
    kez::test::AllocationCounter allocations;
    for (int repeat = 0; repeat < 12; ++repeat)
        for (const unsigned long frames : {8192ul, 1ul, 512ul, 4097ul})
            ir.Process(in, 1, frames);
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(allocations.deallocations(), 0u);
}
} // namespace
