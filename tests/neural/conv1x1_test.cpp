/*
 * Tests for the 1x1 convolution layer. make_layer builds a layer, loads ascending weights and
 * calls SetMaxBufferSize, which fixes how many output columns exist; process_ then fills GetOutput
 * from an input block. The cases check the weight order for full, grouped and depthwise layouts,
 * the constructor's validation messages, that a strided view runs without heap traffic, and how
 * frame counts of zero or beyond the prepared size are handled.
 */
#include "neural/conv1x1.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Matrix = neural::Conv1x1::Matrix;

// A layer whose weights are 1, 2, 3, ... in stream order.
neural::Conv1x1 make_layer(const int in, const int out, const bool bias, const int groups, const int maxFrames)
{
    neural::Conv1x1 layer(in, out, bias, groups);
    // GetNumWeights sizes the buffer, so the EXPECT below confirms that set_weights_ advances the
    // iterator by exactly that many values.
    std::vector<float> weights(static_cast<std::size_t>(layer.GetNumWeights()));
    std::iota(weights.begin(), weights.end(), 1.0f);
    auto it = weights.begin();
    layer.set_weights_(it);
    EXPECT_EQ(it, weights.end());
    // Without this call the output stays empty, as the last test shows.
    layer.SetMaxBufferSize(maxFrames);
    return layer;
}

TEST(Conv1x1, WeightOrderAcrossLayouts)
{
    struct Case
    {
        const char* name;
        int in, out;
        bool bias;
        int groups;
        std::vector<float> input;    // one frame
        std::vector<float> expected; // that frame's output
    };
    // The weights are small exact integers, so exact float comparison holds. E.g. the full case
    // gives row 0 = 1*1 + 2*10 + 5 = 26 and row 1 = 3*1 + 4*10 + 6 = 49.
    const std::vector<Case> cases{
        // W(0,0)=1, W(0,1)=2, W(1,2)=3, W(1,3)=4, then bias 5, 6; the cross-group entries are zero.
        {"grouped", 4, 2, true, 2, {1, 10, 100, 1000}, {1 + 20 + 5, 300 + 4000 + 6}},
        {"full, row by row", 2, 2, true, 1, {1, 10}, {1 + 20 + 5, 3 + 40 + 6}},
        {"one channel", 1, 1, true, 1, {3}, {3 * 1 + 2}},
        {"depthwise", 3, 3, false, 3, {1, 10, 100}, {1, 20, 300}},
        {"rechannel", 1, 4, false, 1, {2}, {2, 4, 6, 8}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto layer = make_layer(c.in, c.out, c.bias, c.groups, 2);
        // The single frame becomes an in x 1 column; the layer is prepared for 2 frames but only 1
        // is processed.
        const Matrix input = Eigen::Map<const Eigen::VectorXf>(c.input.data(), c.in);
        layer.process_(input, 1);
        const Eigen::VectorXf expected = Eigen::Map<const Eigen::VectorXf>(c.expected.data(), c.out);
        // Only column 0 is compared, since just one frame was run.
        EXPECT_EQ(layer.GetOutput().col(0), expected);
    }
}

TEST(Conv1x1, ConstructionErrors)
{
    struct Case
    {
        int in, out, groups;
        std::string message;
    };
    // The (6, 6, 4) case shows in_channels is checked before out_channels, and (4, 4, 0) shows the
    // group count is checked before divisibility.
    const std::vector<Case> cases{
        {6, 4, 4, "in_channels (6) must be divisible by numGroups (4)"},
        {4, 6, 4, "out_channels (6) must be divisible by numGroups (4)"},
        {6, 6, 4, "in_channels (6) must be divisible by numGroups (4)"},
        {4, 4, 0, "numGroups (0) must be positive"},
        {0, 4, 1, "in_channels (0) must be positive"},
        {4, -1, 1, "out_channels (-1) must be positive"},
    };
    for (const auto& c : cases)
    {
        try
        {
            neural::Conv1x1 layer(c.in, c.out, true, c.groups);
            ADD_FAILURE() << "no exception for " << c.message;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    neural::Conv1x1 layer(1, 1, false, 1);
    // A negative frame capacity is rejected with invalid_argument, unlike the runtime_error thrown
    // by the constructor.
    EXPECT_THROW(layer.SetMaxBufferSize(-1), std::invalid_argument);
}

TEST(Conv1x1, StridedViewOfTopRowsMatchesCopy)
{
    auto layer = make_layer(8, 3, true, 1, 16);
    // topRows(8) of a 16-row matrix is a view whose columns lie 16 floats apart, unlike the packed
    // copy.
    Matrix tall = Matrix::Random(16, 16);
    const Matrix copy = tall.topRows(8);
    layer.process_(copy, 16);
    const Matrix fromCopy = layer.GetOutput();

    // The counter is made after the first run, so any allocation or deallocation inside process_
    // on the view would be counted.
    kez::test::AllocationCounter counter;
    layer.process_(tall.topRows(8), 16);
    layer.process_(tall.topRows(8), 16); // no history: the same input gives the same output
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
    EXPECT_EQ(layer.GetOutput(), fromCopy);
}

TEST(Conv1x1, FrameCountsOutsideThePreparedSize)
{
    auto layer = make_layer(2, 2, true, 1, 3);
    const Matrix input = Matrix::Random(2, 8);
    layer.process_(input, 3);
    const Matrix before = layer.GetOutput();

    // Zero frames leaves the previous output intact.
    layer.process_(input, 0);
    EXPECT_EQ(layer.GetOutput(), before);

    layer.process_(input, 8); // longer than prepared: the first 3 frames, nothing written past the output
    // The output keeps its prepared width of 3 columns.
    EXPECT_EQ(layer.GetOutput().cols(), 3);
    EXPECT_EQ(layer.GetOutput(), before);

    // This layer is never sized, so process_ has no output to fill and GetOutput stays empty.
    neural::Conv1x1 unsized(2, 2, true, 1);
    unsized.process_(input, 4);
    EXPECT_EQ(unsized.GetOutput().size(), 0);
}
} // namespace
