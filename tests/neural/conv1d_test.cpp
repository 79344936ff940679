/*
 * Tests neural::Conv1D, a dilated and optionally grouped 1-D convolution. It is sized with
 * set_size_, filled from a weight stream by set_weights_, prepared with SetMaxBufferSize and then
 * fed blocks through Process, which keeps history across calls. The helpers build convolutions
 * with weights 1, 2, 3, ... and run a signal in chosen block sizes. With them the tests check tap
 * and channel order, that splits of a signal match one whole block, the errors for bad sizes,
 * behaviour on oversized, empty and unprepared blocks, and that Process allocates nothing.
 */
#include "neural/conv1d.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Matrix = neural::Conv1D::Matrix;

struct Shape
{
    int in_channels;
    int out_channels;
    int kernel_size;
    bool bias;
    int dilation;
    int groups;
};

// A convolution whose weights are 1, 2, 3, ... in stream order.
neural::Conv1D make_conv(const Shape& s, const int maxFrames)
{
    neural::Conv1D conv;
    conv.set_size_(s.in_channels, s.out_channels, s.kernel_size, s.bias, s.dilation, s.groups);
    std::vector<float> weights(static_cast<std::size_t>(conv.GetNumWeights()));
    std::iota(weights.begin(), weights.end(), 1.0f);
    auto it = weights.begin();
    // set_weights_ advances the iterator by what it reads, so reaching the end checks that
    // GetNumWeights matches what it consumes.
    conv.set_weights_(it);
    EXPECT_EQ(it, weights.end());
    conv.SetMaxBufferSize(maxFrames);
    return conv;
}

// Feeds `signal` in blocks of the given sizes and gathers the outputs side by side.
Matrix run_in_blocks(neural::Conv1D& conv, const Matrix& signal, const std::vector<int>& blockSizes)
{
    Matrix result(conv.get_out_channels(), signal.cols());
    int done = 0;
    for (const int size : blockSizes)
    {
        // Each block is copied into its own matrix of exactly size columns, and only the first
        // size output columns are kept.
        const Matrix block = signal.middleCols(done, size);
        conv.Process(block, size);
        result.middleCols(done, size) = conv.GetOutput().leftCols(size);
        done += size;
    }
    EXPECT_EQ(done, signal.cols());
    return result;
}

Matrix impulse(const int channels, const int frames, const int channel)
{
    Matrix m = Matrix::Zero(channels, frames);
    m(channel, 0) = 1.0f;
    return m;
}

TEST(Conv1D, DilatedImpulseResponse)
{
    neural::Conv1D conv;
    conv.set_size_(1, 1, 2, false, 3, 1);
    std::vector<float> weights{2.0f, 5.0f}; // oldest tap first
    auto it = weights.begin();
    conv.set_weights_(it);
    conv.SetMaxBufferSize(8);

    const Matrix input = impulse(1, 5, 0);
    Matrix expected(1, 5);
    // With taps oldest first and dilation 3, y[t] = 2·x[t−3] + 5·x[t], so the impulse gives 5 at
    // frame 0 and 2 at frame 3.
    expected << 5.0f, 0.0f, 0.0f, 2.0f, 0.0f;
    EXPECT_EQ(run_in_blocks(conv, input, {5}), expected);
    // Preparing again clears the history, so the one-frame run starts from silence; its match
    // shows that history carries the impulse from block to block.
    conv.SetMaxBufferSize(8);
    EXPECT_EQ(run_in_blocks(conv, input, {1, 1, 1, 1, 1}), expected);
}

TEST(Conv1D, WeightOrderAcrossLayouts)
{
    struct Case
    {
        const char* name;
        Shape shape;
        int channel;             // the input channel that carries the impulse
        std::vector<float> out0; // output frames 0 .. 2 per output channel, dilation 2
        std::vector<float> out1;
    };
    // Weights are 1, 2, 3, ...: full 2x2 reads W0(0,0), W1(0,0), W0(0,1), W1(0,1), W0(1,0) ... then bias;
    // depthwise reads each channel's taps in turn.
    const std::vector<Case> cases{
        {"full", {2, 2, 2, true, 2, 1}, 1, {4 + 9, 9, 3 + 9}, {8 + 10, 10, 7 + 10}},
        {"depthwise", {2, 2, 2, false, 2, 2}, 1, {0, 0, 0}, {4, 0, 3}},
        {"grouped", {4, 2, 1, false, 2, 2}, 3, {0, 0, 0}, {4, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // In the full case the impulse on input 1 reaches output 0 through W1(0,1) = 4 at frame 0
        // and W0(0,1) = 3 at frame 2, with bias 9 added throughout; depthwise gives channel 1 the
        // taps 3 and 4, and the grouped case maps inputs 2 and 3 to output 1 with weights 3 and 4.
        auto conv = make_conv(c.shape, 4);
        conv.Process(impulse(c.shape.in_channels, 3, c.channel), 3);
        const Matrix& y = conv.GetOutput();
        for (int t = 0; t < 3; ++t)
        {
            EXPECT_EQ(y(0, t), c.out0[static_cast<std::size_t>(t)]) << t;
            EXPECT_EQ(y(1, t), c.out1[static_cast<std::size_t>(t)]) << t;
        }
    }
}

TEST(Conv1D, SizingErrors)
{
    struct Case
    {
        Shape shape;
        std::string message;
    };
    // When both channel counts are indivisible, the input count is the one reported.
    const std::vector<Case> cases{
        {{6, 4, 2, true, 1, 4}, "in_channels (6) must be divisible by numGroups (4)"},
        {{4, 6, 2, true, 1, 4}, "out_channels (6) must be divisible by numGroups (4)"},
        {{6, 6, 2, true, 1, 4}, "in_channels (6) must be divisible by numGroups (4)"},
        {{4, 4, 2, true, 1, 0}, "numGroups (0) must be positive"},
        {{4, 4, 2, true, 1, -2}, "numGroups (-2) must be positive"},
        {{0, 4, 2, true, 1, 1}, "in_channels (0) must be positive"},
        {{4, -4, 2, true, 1, 1}, "out_channels (-4) must be positive"},
        {{4, 4, 0, true, 1, 1}, "kernel_size (0) must be positive"},
        {{4, 4, 2, true, 0, 1}, "dilation (0) must be positive"},
    };
    for (const auto& c : cases)
    {
        neural::Conv1D conv;
        // A valid sizing comes first, so each failure can be shown to leave it in place.
        conv.set_size_(2, 3, 2, true, 1, 1);
        try
        {
            conv.set_size_(c.shape.in_channels, c.shape.out_channels, c.shape.kernel_size, c.shape.bias,
                           c.shape.dilation, c.shape.groups);
            ADD_FAILURE() << "no exception for " << c.message;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(conv.get_in_channels(), 2) << "the previous sizing is kept";
        EXPECT_EQ(conv.get_out_channels(), 3);
    }
    neural::Conv1D conv;
    conv.set_size_(1, 1, 2, false, 1, 1);
    // A negative frame count is refused with invalid_argument rather than runtime_error.
    EXPECT_THROW(conv.SetMaxBufferSize(-1), std::invalid_argument);
}

TEST(Conv1D, BlockSplitsMatchOneBlockAndSurviveReset)
{
    const Matrix signal = Matrix::Random(4, 72);
    auto reference = make_conv({4, 6, 3, true, 2, 2}, 72);
    const Matrix whole = run_in_blocks(reference, signal, {72});

    auto conv = make_conv({4, 6, 3, true, 2, 2}, 64);
    // Every split uses blocks of at most 64, the prepared size, while the reference ran all 72
    // frames at once.
    for (const auto& split : std::vector<std::vector<int>>{{1, 7, 64}, {64, 8}, std::vector<int>(72, 1)})
    {
        conv.SetMaxBufferSize(64); // clears the history of the previous pass
        // With several channels per group, summation order can differ between block sizes, so
        // results are compared within 1e-5.
        EXPECT_TRUE(run_in_blocks(conv, signal, split).isApprox(whole, 1e-5f));
    }

    // One channel: no summation-order differences, so the results are identical.
    const Matrix mono = Matrix::Random(1, 72);
    auto monoWhole = make_conv({1, 1, 2, true, 5, 1}, 72);
    auto monoSplit = make_conv({1, 1, 2, true, 5, 1}, 64);
    EXPECT_EQ(run_in_blocks(monoSplit, mono, {1, 7, 64}), run_in_blocks(monoWhole, mono, {72}));
}

TEST(Conv1D, OversizedBlockStaysInBoundsAndKeepsHistory)
{
    const Matrix signal = Matrix::Random(2, 24);
    auto reference = make_conv({2, 3, 3, true, 3, 1}, 24);
    const Matrix expected = run_in_blocks(reference, signal, {24});

    auto conv = make_conv({2, 3, 3, true, 3, 1}, 4);
    conv.Process(signal.leftCols(14), 14); // longer than the prepared 4 frames
    // Only the prepared 4 columns are written, yet history is kept for all 14 frames: frame 14,
    // with dilation 3 and kernel 3, needs frames 8 and 11, and the rest still matches the
    // reference.
    EXPECT_EQ(conv.GetOutput().cols(), 4);
    EXPECT_TRUE(conv.GetOutput().isApprox(expected.leftCols(4), 1e-5f));
    const Matrix rest = signal.rightCols(10);
    EXPECT_TRUE(run_in_blocks(conv, rest, {4, 4, 2}).isApprox(expected.rightCols(10), 1e-5f));

    neural::Conv1D unsized;
    unsized.set_size_(1, 1, 2, false, 1, 1);
    unsized.Process(Matrix::Ones(1, 8), 8); // before SetMaxBufferSize: nothing to write into, nothing happens
    EXPECT_EQ(unsized.GetOutput().size(), 0);
}

TEST(Conv1D, EmptyBlockChangesNothing)
{
    auto conv = make_conv({1, 1, 2, false, 1, 1}, 4);
    conv.Process(Matrix::Ones(1, 4), 4);
    const Matrix before = conv.GetOutput();
    // The zero frame count means the different input is never read.
    conv.Process(Matrix::Zero(1, 4), 0);
    EXPECT_EQ(conv.GetOutput(), before);
}

TEST(Conv1D, ProcessAllocatesNothing)
{
    // The shapes cover a wide dilation, a three-tap kernel and one group per channel.
    for (const Shape& shape : {Shape{16, 16, 2, true, 64, 1}, Shape{8, 16, 3, true, 1, 1}, Shape{8, 8, 2, true, 1, 8}})
    {
        auto conv = make_conv(shape, 512);
        const Matrix input = Matrix::Random(shape.in_channels, 512);
        // The counter starts after building and preparing, so only Process is counted, over block
        // sizes up to the prepared 512.
        kez::test::AllocationCounter counter;
        for (const int frames : {512, 1, 128, 512, 3})
            conv.Process(input, frames);
        EXPECT_EQ(counter.count(), 0u) << shape.in_channels << "x" << shape.out_channels;
        EXPECT_EQ(counter.deallocations(), 0u) << shape.in_channels << "x" << shape.out_channels;
    }
}
} // namespace
