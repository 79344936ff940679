/*
 * Tests the neural::DSP base. Reset records the sample rate and maximum block size and, when
 * prewarm on reset is on, feeds GetPrewarmSamples() frames through process in chunks of that block
 * size. The default process copies input channels to outputs and zeroes the rest. ProbeModel
 * overrides process to log each call's frame count before delegating and fixes the prewarm count,
 * so the chunking can be read off. Other tests cover channel-count validation and allocation-free
 * processing.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "neural/model.h"
#include "tests/support/AllocationCounter.h"

namespace
{
// Records every process call so that prewarm can be observed.
class ProbeModel : public neural::DSP
{
public:
    ProbeModel(const int inputs, const int outputs, const int prewarmSamples)
        : neural::DSP(inputs, outputs, 48000.0), prewarm_samples(prewarmSamples)
    {
    }

    // Logs before delegating to the base pass-through, so call_frames lists Reset's prewarm calls
    // in order.
    void process(double** input, double** output, const int num_frames) override
    {
        call_frames.push_back(num_frames);
        neural::DSP::process(input, output, num_frames);
    }
    int GetPrewarmSamples() override { return prewarm_samples; }

    std::vector<int> call_frames;

private:
    int prewarm_samples;
};

struct PrewarmCase
{
    double rate;
    int block_size;
    int prewarm_samples;
    bool prewarm_on_reset;
    int expected_max_block_size;
    std::vector<int> expected_calls;
};

TEST(ModelBase, ResetSizesAndPrewarmsInChunksOfTheBlockSize)
{
    // Block size 0 falls back to 4096. Chunks are never shortened: 10000 samples take three
    // 4096-frame calls, and 6346 with 512 take 13. A negative prewarm, or prewarm turned off,
    // makes no calls. The expected rate stays the constructor's 48000 whatever rate Reset
    // receives.
    const std::vector<PrewarmCase> cases{
        {48000.0, 0, 0, true, 4096, {}},     {48000.0, 0, 10000, true, 4096, {4096, 4096, 4096}},
        {44100.0, 1, 3, true, 1, {1, 1, 1}}, {48000.0, 512, 6346, true, 512, std::vector<int>(13, 512)},
        {48000.0, 512, -5, true, 512, {}},   {48000.0, 256, 1000, false, 256, {}},
    };
    for (const auto& c : cases)
    {
        ProbeModel model(1, 1, c.prewarm_samples);
        model.SetPrewarmOnReset(c.prewarm_on_reset);
        model.Reset(c.rate, c.block_size);
        SCOPED_TRACE(testing::Message() << "block " << c.block_size << " prewarm " << c.prewarm_samples);
        EXPECT_EQ(model.GetMaxBlockSize(), c.expected_max_block_size);
        EXPECT_EQ(model.call_frames, c.expected_calls);
        EXPECT_TRUE(model.HasResetSampleRate());
        EXPECT_EQ(model.GetResetSampleRate(), c.rate);
        EXPECT_EQ(model.GetExpectedSampleRate(), 48000.0);
    }
}

TEST(ModelBase, PassThroughCopiesSharedChannelsAndZeroesTheRest)
{
    struct Case
    {
        int inputs;
        int outputs;
        int frames;
        std::vector<std::vector<double>> expected;
    };
    const std::vector<std::vector<double>> input{{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};
    // Outputs start at 9. Extra outputs are zeroed and extra inputs ignored, frames past
    // num_frames are left as they were, and zero or negative frame counts write nothing.
    const std::vector<Case> cases{
        {1, 2, 3, {{1.0, 2.0, 3.0}, {0.0, 0.0, 0.0}}},
        {2, 1, 3, {{1.0, 2.0, 3.0}}},
        {2, 2, 2, {{1.0, 2.0, 9.0}, {4.0, 5.0, 9.0}}},
        {1, 1, 0, {{9.0, 9.0, 9.0}}},
        {1, 1, -1, {{9.0, 9.0, 9.0}}},
    };
    for (const auto& c : cases)
    {
        auto in = input;
        std::vector<std::vector<double>> out(static_cast<std::size_t>(c.outputs), std::vector<double>(3, 9.0));
        std::vector<double*> inPointers{in[0].data(), in[1].data()};
        std::vector<double*> outPointers;
        for (auto& channel : out)
            outPointers.push_back(channel.data());
        // Two input pointers are always passed and only c.inputs of them are read; an expected
        // rate of -1 is accepted by the constructor.
        neural::DSP model(c.inputs, c.outputs, -1.0);
        model.process(inPointers.data(), outPointers.data(), c.frames);
        EXPECT_EQ(out, c.expected) << c.inputs << " in, " << c.outputs << " out, " << c.frames << " frames";
    }
}

TEST(ModelBase, RefusesNonPositiveChannelCounts)
{
    // The exact message is checked; FAIL runs only when the constructor returned.
    for (const auto& [inputs, outputs] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {-1, 1}})
    {
        try
        {
            neural::DSP model(inputs, outputs, 48000.0);
            FAIL() << "accepted " << inputs << " x " << outputs;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Channel counts must be positive");
        }
    }
}

TEST(ModelBase, ProcessAllocatesNothing)
{
    // One input and two outputs exercise both the copy path and the zeroing path of process.
    neural::DSP model(1, 2, 48000.0);
    model.Reset(48000.0, 64);
    std::vector<double> in(64, 0.5);
    std::vector<double> left(64);
    std::vector<double> right(64);
    double* inPointers[] = {in.data()};
    double* outPointers[] = {left.data(), right.data()};
    const kez::test::AllocationCounter counter;
    model.process(inPointers, outPointers, 64);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
}
} // namespace
