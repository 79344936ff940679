/*
 * Tests a noise gate split into a trigger stage, which reads a detector signal and passes it
 * through unchanged, and a gain stage that applies the reduction the trigger has computed. The
 * gain stage is registered as the trigger's listener. Each block must go through the trigger first
 * and then through the gain stage with the same channel and frame counts, because the gain stage
 * checks its shape against the trigger's last block. The Gate helper does this for every block and
 * converts the gain factors back to decibels. The tests cover the closed start state, the rate
 * limits for opening and closing, hold, the detector law, block and channel independence, shape
 * errors and allocation.
 */
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#if defined(__SSE2__)
#include <pmmintrin.h>
#endif

#include "dsp/noise_gate.h"
#include "tests/support/AllocationCounter.h"

namespace
{
using dsp::noise_gate::Gain;
using dsp::noise_gate::GateSettings;
using dsp::noise_gate::Trigger;

constexpr double kRate = 48000.0;

// A trigger with its gain stage registered, as the processor wires them.
struct Gate
{
    // Registers the gain stage on the trigger before the settings and the rate are set, so the
    // listener is present for everything the trigger computes afterwards.
    explicit Gate(const GateSettings& settings)
    {
        trigger.AddListener(&gain);
        trigger.SetSettings(settings);
        trigger.SetSampleRate(kRate);
    }

    // Runs one block on every channel and returns the reduction in dB of each channel and sample,
    // read back from the gain stage applied to a signal of ones.
    std::vector<std::vector<double>> Run(std::vector<std::vector<double>> detector)
    {
        const std::size_t channels = detector.size();
        const std::size_t frames = detector[0].size();
        std::vector<double*> in(channels);
        for (std::size_t ch = 0; ch < channels; ++ch)
            in[ch] = detector[ch].data();
        // The trigger's output has to equal the detector input sample for sample, so the trigger
        // is checked to be a pure pass-through.
        double** passed = trigger.Process(in.data(), channels, frames);
        for (std::size_t ch = 0; ch < channels; ++ch)
            for (std::size_t k = 0; k < frames; ++k)
                EXPECT_EQ(passed[ch][k], detector[ch][k]);

        // Feeding ones makes each output sample equal to the gain factor itself, which can then be
        // read back directly.
        std::vector<std::vector<double>> ones(channels, std::vector<double>(frames, 1.0));
        for (std::size_t ch = 0; ch < channels; ++ch)
            in[ch] = ones[ch].data();
        double** gained = gain.Process(in.data(), channels, frames);
        std::vector<std::vector<double>> reduction(channels, std::vector<double>(frames));
        for (std::size_t ch = 0; ch < channels; ++ch)
            for (std::size_t k = 0; k < frames; ++k)
                reduction[ch][k] = 10.0 * std::log10(gained[ch][k]);
        return reduction;
    }

    std::vector<double> RunMono(const std::vector<double>& signal) { return Run({signal})[0]; }

    Trigger trigger;
    Gain gain;
};

// Sets the floating-point mode of this thread for its lifetime: subnormal results and inputs flushed
// to zero, or kept.
class FlushToZero
{
public:
    explicit FlushToZero(bool on)
    {
#if defined(__SSE2__)
        // Covers both the flush-to-zero bit for subnormal results and the denormals-are-zero bit
        // for subnormal inputs in the SSE control register.
        constexpr unsigned kFlushBits = _MM_FLUSH_ZERO_MASK | _MM_DENORMALS_ZERO_MASK;
        _mm_setcsr(on ? (saved | kFlushBits) : (saved & ~kFlushBits));
#else
        (void)on;
#endif
    }
    ~FlushToZero()
    {
#if defined(__SSE2__)
        _mm_setcsr(saved);
#endif
    }
    // Copying is disabled so that the saved register value is restored exactly once, by the one
    // object that saved it.
    FlushToZero(const FlushToZero&) = delete;
    FlushToZero& operator=(const FlushToZero&) = delete;

private:
#if defined(__SSE2__)
    // Member initialisation runs before the constructor body, so this captures the mode in force
    // before the constructor changes it.
    const unsigned saved = _mm_getcsr();
#endif
};

std::vector<double> Constant(std::size_t frames, double value) { return std::vector<double>(frames, value); }

std::vector<double> Bursts(std::size_t frames, std::size_t period, double seed)
{
    std::vector<double> out(frames);
    for (std::size_t k = 0; k < frames; ++k)
        out[k] = (k / period) % 2 == 0 ? 0.3 * std::sin(seed * static_cast<double>(k)) : 1e-4;
    return out;
}

TEST(NoiseGate, StartsClosedAtTheMaximumReductionAndScalesByTenthsOfDecibels)
{
    struct Case
    {
        double threshold;
        double ratio;
        double factor; // 10^(Rmax / 10)
    };
    // The factors fit a maximum reduction of -ratio × (threshold + 120)² dB. For threshold -60 and
    // ratio 0.1 that gives -360 dB, or a factor of 1e-36. For -110 and 0.2 it gives -20 dB, or
    // 0.01. At -120 dB and below it gives no reduction.
    for (const Case c : {Case{-60.0, 0.1, 1e-36}, Case{-110.0, 0.1, 0.1}, Case{-110.0, 0.2, 0.01},
                         Case{-120.0, 1.5, 1.0}, Case{-130.0, 1.5, 1.0}})
    {
        GateSettings settings;
        settings.threshold = c.threshold;
        settings.ratio = c.ratio;
        Gate gate(settings);
        std::vector<double> silence = Constant(64, 0.0);
        double* detector[] = {silence.data()};
        // One silent trigger block keeps the gate closed and sets the shape that the gain stage's
        // next call must match.
        gate.trigger.Process(detector, 1, 64);
        std::vector<double> signal = Constant(64, 2.0);
        double* in[] = {signal.data()};
        double** out = gate.gain.Process(in, 1, 64);
        for (std::size_t k = 0; k < 64; ++k)
            ASSERT_DOUBLE_EQ(out[0][k], 2.0 * c.factor) << "threshold " << c.threshold << ", sample " << k;
    }
}

TEST(NoiseGate, WithoutRangeBelowMinus120DecibelsNeverReduces)
{
    GateSettings settings;
    settings.threshold = -120.0;
    Gate gate(settings);
    // Loud input, silence and a low level all give exactly 0 dB, since at this threshold the range
    // is zero.
    for (const double level : {1.0, 0.0, 1e-3})
        for (const double r : gate.RunMono(Constant(256, level)))
            ASSERT_EQ(r, 0.0);
}

TEST(NoiseGate, OpensAndClosesNoFasterThanItsLimits)
{
    GateSettings settings;
    settings.timeConstant = 1e-6; // the detector follows the signal at once
    settings.threshold = -60.0;
    settings.ratio = 0.1;      // maximum reduction -360 dB
    settings.openTime = 0.01;  // 0.75 dB per sample
    settings.holdTime = 0.0;   // closing starts at the first silent sample
    settings.closeTime = 0.02; // 0.375 dB per sample
    Gate gate(settings);
    const double maxReduction = -360.0;
    // openTime is 0.01 × 48000 = 480 samples, so 360 / 480 = 0.75 dB per sample. closeTime is 960
    // samples, which gives 0.375 dB per sample.
    const double up = 360.0 / (0.01 * kRate);
    const double down = 360.0 / (0.02 * kRate);

    const std::vector<double> opening = gate.RunMono(Constant(1000, 0.5));
    // The gate starts fully closed and opening is rate limited, so the first sample has moved
    // exactly one step up from -360 dB.
    EXPECT_NEAR(opening[0], maxReduction + up, 1e-9);
    for (std::size_t k = 1; k < opening.size(); ++k)
    {
        const double step = opening[k] - opening[k - 1];
        ASSERT_GE(step, 0.0) << k;
        ASSERT_LE(step, up + 1e-9) << k;
        if (-opening[k - 1] > 2.0 * up) // far from open the limit holds the pace
        {
            ASSERT_NEAR(step, up, 1e-9) << k;
        }
    }
    // 480 samples at the full pace are enough to open the gate, so after 1000 samples it must have
    // reached 0 dB.
    EXPECT_GT(opening.back(), -1e-9);

    // Closing from 0 to -360 dB at 0.375 dB per sample takes 960 samples, so 2000 silent samples
    // end at the maximum reduction and never go below it.
    const std::vector<double> closing = gate.RunMono(Constant(2000, 0.0));
    for (std::size_t k = 1; k < closing.size(); ++k)
    {
        const double step = closing[k] - closing[k - 1];
        ASSERT_LE(step, 0.0) << k;
        ASSERT_GE(step, -down - 1e-9) << k;
        ASSERT_GE(closing[k], maxReduction) << k;
    }
    EXPECT_NEAR(closing.back(), maxReduction, 1e-6);
}

TEST(NoiseGate, OpensFullyAndHoldsAlikeWithAndWithoutFlushToZero)
{
    GateSettings settings;
    settings.timeConstant = 1e-6;
    settings.threshold = -60.0;
    settings.ratio = 0.1;
    settings.openTime = 0.01;
    settings.holdTime = 0.005; // 240 samples
    settings.closeTime = 0.02;
    std::vector<std::vector<double>> runs;
    for (const bool flush : {false, true})
    {
        const FlushToZero mode(flush);
        Gate gate(settings);
        std::vector<double> reduction = gate.RunMono(Constant(1000, 0.5));
        const std::vector<double> silence = gate.RunMono(Constant(1000, 0.0));
        EXPECT_EQ(reduction.back(), 0.0) << "flush " << flush;
        // Only a gate that has reached its open state waits for the hold time before it closes.
        for (std::size_t k = 0; k < 239; ++k)
            ASSERT_EQ(silence[k], 0.0) << "flush " << flush << ", sample " << k;
        // Sample 300 lies past the hold, so the gate has already closed well below -1 dB.
        EXPECT_LT(silence[300], -1.0) << "flush " << flush;
        reduction.insert(reduction.end(), silence.begin(), silence.end());
        runs.push_back(reduction);
    }
    // The whole run, opening followed by silence, must be identical bit for bit whether or not
    // subnormals are flushed.
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(NoiseGate, TargetFollowsTheSquaredDistanceOfABaseTwoDetector)
{
    GateSettings settings;
    settings.timeConstant = 0.001;
    settings.threshold = -20.0;
    settings.ratio = 1.0;
    settings.holdTime = 0.0;
    settings.closeTime = 1e-12; // no limit on closing: each sample halves the distance to the target
    Gate gate(settings);
    gate.RunMono(Constant(2000, 1.0));
    const std::vector<double> r = gate.RunMono(Constant(600, 0.0));

    // From a level of 0 dB, silence lowers the level by 10 log10(a) dB per sample.
    const double stepDb = -10.0 * std::log10(2.0) / (0.001 * kRate);
    int checked = 0;
    for (std::size_t k = 2; k < r.size(); ++k)
    {
        // Each sample halves the distance to the target, so r[k] = (r[k-1] + target) / 2 and
        // target = 2 r[k] - r[k-1]. For example, a move from -10 to -6 implies a target of -2.
        const double target = 2.0 * r[k] - r[k - 1];
        const double previousTarget = 2.0 * r[k - 1] - r[k - 2];
        // Near 0 the target is clamped because the detector is still above the threshold, so those
        // samples cannot be converted back into a level.
        if (previousTarget >= -1e-3 || target >= -1e-3)
            continue; // still above the threshold
        // Inverts target = -ratio × (threshold - level)² to recover the detector level below the
        // threshold.
        const double level = settings.threshold - std::sqrt(-target / settings.ratio);
        const double previousLevel = settings.threshold - std::sqrt(-previousTarget / settings.ratio);
        ASSERT_NEAR(level - previousLevel, stepDb, 1e-6) << k;
        ++checked;
    }
    // Requires enough checked samples that the loop cannot pass just by skipping every one of
    // them.
    EXPECT_GT(checked, 200);
}

TEST(NoiseGate, BlockSizesAndChannelsDoNotChangeTheResult)
{
    GateSettings settings;
    settings.timeConstant = 0.002;
    settings.threshold = -40.0;
    settings.ratio = 0.5;
    const std::vector<double> left = Bursts(3000, 200, 0.05);
    const std::vector<double> right = Bursts(3000, 350, 0.11);

    Gate mono(settings);
    const std::vector<double> whole = mono.RunMono(left);

    Gate stereo(settings);
    std::size_t start = 0;
    // The block sizes add up to 3000, the whole signal, and include a single frame. The left
    // channel of the stereo run has to match the mono run exactly, even though the right channel
    // differs.
    for (const std::size_t frames : {1, 7, 500, 1024, 1468})
    {
        const auto from = left.begin() + static_cast<std::ptrdiff_t>(start);
        const auto fromRight = right.begin() + static_cast<std::ptrdiff_t>(start);
        const auto part = stereo.Run({std::vector<double>(from, from + static_cast<std::ptrdiff_t>(frames)),
                                      std::vector<double>(fromRight, fromRight + static_cast<std::ptrdiff_t>(frames))});
        for (std::size_t k = 0; k < frames; ++k)
            ASSERT_EQ(part[0][k], whole[start + k]) << start + k;
        start += frames;
    }
}

TEST(NoiseGate, GainRefusesAShapeOtherThanTheTriggers)
{
    struct Case
    {
        unsigned long triggerChannels;
        unsigned long triggerFrames;
        unsigned long gainChannels;
        unsigned long gainFrames;
        std::string message;
    };
    const std::vector<Case> cases = {
        {1, 64, 2, 64, "Gain module expected to operate on 1channels, but 2 were provided."},
        {1, 512, 1, 256, "Gain module expected to operate on 512frames, but 256 were provided."},
        {0, 0, 0, 5, "No channels expected by gain module, yet 5 were provided?"},
    };
    std::vector<std::vector<double>> data(2, std::vector<double>(512, 0.1));
    double* channels[] = {data[0].data(), data[1].data()};
    for (const Case& c : cases)
    {
        Gate gate(GateSettings{});
        // Without a trigger block, the gain stage has no expected shape, which gives the third
        // case's message.
        if (c.triggerChannels > 0)
            gate.trigger.Process(channels, c.triggerChannels, c.triggerFrames);
        try
        {
            gate.gain.Process(channels, c.gainChannels, c.gainFrames);
            ADD_FAILURE() << "no error for: " << c.message;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    Gate empty(GateSettings{});
    // Zero channels and zero frames are accepted when no trigger block has been run.
    EXPECT_NO_THROW(empty.gain.Process(channels, 0, 0));
}

TEST(NoiseGate, ProcessingAllocatesNothing)
{
    Gate gate(GateSettings{});
    std::vector<double> signal = Bursts(8192, 300, 0.07);
    double* in[] = {signal.data()};
    // The counter starts after the gate and the signal exist, so only the allocations made during
    // processing are counted.
    kez::test::AllocationCounter allocations;
    // Block lengths vary in both directions, up to the full 8192-sample buffer, so that no length
    // change forces a reallocation.
    for (const unsigned long frames : {8192ul, 1ul, 512ul, 8191ul, 64ul})
    {
        gate.trigger.Process(in, 1, frames);
        gate.gain.Process(in, 1, frames);
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(allocations.deallocations(), 0u);
}
} // namespace
