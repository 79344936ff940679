/*
 * Exercises the input history of neural::Buffer through BufferProbe, a subclass whose process only
 * stores the block and moves the write offset on, and whose rewind override counts its calls. The
 * input buffers start as 32 receptive fields of zeros with the offset at the receptive field. A
 * block that would run past the end first moves the last receptive field of samples to the front.
 * Reset can pre-size the history, and the output buffers serve as per-block scratch that each
 * update clears.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "neural/model.h"
#include "tests/support/AllocationCounter.h"

namespace
{
// Appends each block to the history and advances, as a windowed model does, and exposes the buffers.
class BufferProbe : public neural::Buffer
{
public:
    BufferProbe(const int inputs, const int outputs, const int receptiveField)
        : neural::Buffer(inputs, outputs, receptiveField, 48000.0)
    {
    }

    void process(double** input, double** /*output*/, const int num_frames) override
    {
        // The block is stored from input_buffer_offset onwards; advancing the offset only
        // afterwards is what lets the next block land behind it.
        _update_buffers_(input, num_frames);
        input_buffer_offset += num_frames;
    }

    // Wraps the block as one channel, so it suits only probes with a single input.
    void feed(std::vector<double> block)
    {
        double* channels[] = {block.data()};
        process(channels, nullptr, static_cast<int>(block.size()));
    }

    const std::vector<float>& input(const int ch) const { return input_buffers[static_cast<std::size_t>(ch)]; }
    const std::vector<float>& scratch(const int ch) const { return output_buffers[static_cast<std::size_t>(ch)]; }
    std::int64_t offset() const { return input_buffer_offset; }
    int rewinds = 0;

protected:
    void _rewind_buffers_() override
    {
        ++rewinds;
        neural::Buffer::_rewind_buffers_();
    }
};

std::vector<double> ramp(const double first, const int count)
{
    std::vector<double> values(static_cast<std::size_t>(count));
    std::iota(values.begin(), values.end(), first);
    return values;
}

std::vector<float> slice(const std::vector<float>& values, const std::size_t first, const std::size_t count)
{
    return {values.begin() + static_cast<std::ptrdiff_t>(first),
            values.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

TEST(InputBuffer, StartsWithThirtyTwoWindowsOfSilence)
{
    // Receptive field 4 gives 32 × 4 = 128 zeros per input channel and an offset of 4, which
    // leaves one window of silence before the first sample.
    const BufferProbe probe(2, 1, 4);
    EXPECT_EQ(probe.input(0), std::vector<float>(128, 0.0f));
    EXPECT_EQ(probe.input(1).size(), 128u);
    EXPECT_EQ(probe.offset(), 4);

    BufferProbe empty(1, 1, 0);
    EXPECT_TRUE(empty.input(0).empty());
    EXPECT_EQ(empty.offset(), 0);
    empty.feed(ramp(1.0, 10));
    EXPECT_EQ(slice(empty.input(0), 0, 3), (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

TEST(InputBuffer, RewindMovesTheLastWindowToTheFront)
{
    BufferProbe probe(1, 1, 4);
    // Starting at offset 4, the 124 one-sample blocks fill indices 4 to 127 exactly, so the offset
    // reaches 128 without a rewind.
    for (int i = 1; i <= 124; ++i)
        probe.feed({static_cast<double>(i)});
    EXPECT_EQ(probe.rewinds, 0);
    EXPECT_EQ(probe.offset(), 128);

    // The next sample no longer fits: the rewind copies 121 to 124 to the front, 125 lands at
    // index 4 and the offset becomes 5.
    probe.feed({125.0});
    EXPECT_EQ(probe.rewinds, 1);
    EXPECT_EQ(slice(probe.input(0), 0, 5), (std::vector<float>{121.0f, 122.0f, 123.0f, 124.0f, 125.0f}));
    EXPECT_EQ(probe.offset(), 5);
}

TEST(InputBuffer, GrowingForALongBlockKeepsTheLastWindow)
{
    BufferProbe fresh(1, 1, 4);
    fresh.feed(ramp(1.0, 100));
    EXPECT_EQ(fresh.input(0).size(), 4096u);
    EXPECT_EQ(slice(fresh.input(0), 0, 4), std::vector<float>(4, 0.0f));
    EXPECT_EQ(fresh.input(0)[4], 1.0f);
    EXPECT_EQ(fresh.input(0)[103], 100.0f);

    BufferProbe played(1, 1, 4);
    played.feed(ramp(1.0, 10));
    // After the first block the last four samples are 7 to 10; the 100-frame block grows the
    // buffer, keeps those four in front and writes 11 onwards from index 4, ending at offset 104.
    played.feed(ramp(11.0, 100));
    EXPECT_EQ(played.input(0).size(), 4096u);
    EXPECT_EQ(slice(played.input(0), 0, 5), (std::vector<float>{7.0f, 8.0f, 9.0f, 10.0f, 11.0f}));
    EXPECT_EQ(played.offset(), 104);
}

TEST(InputBuffer, ScratchBuffersMatchTheBlockAndAreCleared)
{
    BufferProbe probe(1, 2, 4);
    for (const int frames : {5, 3, 8})
    {
        probe.feed(std::vector<double>(static_cast<std::size_t>(frames), 1.0));
        EXPECT_EQ(probe.scratch(0), std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
        EXPECT_EQ(probe.scratch(1).size(), static_cast<std::size_t>(frames));
    }
}

TEST(InputBuffer, SizingForABlockKeepsHistoryAndSparesTheAudioThreadAnAllocation)
{
    BufferProbe probe(1, 1, 4);
    probe.feed(ramp(1.0, 6));
    probe.Reset(48000.0, 512);
    EXPECT_GE(probe.input(0).size(), 32u * 512u + 4u);
    EXPECT_EQ(slice(probe.input(0), 0, 4), (std::vector<float>{3.0f, 4.0f, 5.0f, 6.0f}));

    const std::vector<double> block(512, 0.25);
    const kez::test::AllocationCounter counter;
    // If Reset sized the buffer to exactly 32 × 512 + 4, these 40 × 512 = 20480 frames overrun it,
    // so the loop also shows that a rewind allocates nothing.
    for (int i = 0; i < 40; ++i)
    {
        double* channels[] = {const_cast<double*>(block.data())};
        probe.process(channels, nullptr, 512);
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
}

TEST(InputBuffer, RefusesANegativeReceptiveField)
{
    EXPECT_THROW(BufferProbe(1, 1, -1), std::runtime_error);
    // Zero input channels are refused with the same exception.
    EXPECT_THROW(BufferProbe(0, 1, 4), std::runtime_error);
}
} // namespace
