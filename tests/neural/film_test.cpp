/*
 * Tests for FiLM, which modulates each signal row by a scale, and optionally a shift, computed per
 * frame from a condition matrix. loaded_film builds one, feeds weights through set_weights_ and
 * prepares a frame count. Process writes GetOutput, while Process_ rewrites a given block in
 * place. The cases check the weight order, taller views, blocks longer than prepared, and group
 * validation.
 */
#include "neural/film.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using Matrix = neural::FiLM::Matrix;

// Uses one group; the EXPECT checks that the weights are consumed exactly.
neural::FiLM loaded_film(int condition_dim, int width, bool shift, std::vector<float> weights, int max_frames)
{
    neural::FiLM film(condition_dim, width, shift, 1);
    auto it = weights.begin();
    film.set_weights_(it);
    EXPECT_EQ(it, weights.end());
    film.SetMaxBufferSize(max_frames);
    return film;
}

TEST(FiLM, ScalesAndShiftsByTheCondition)
{
    const Matrix condition = (Matrix(1, 3) << 0.5f, -1.0f, 2.0f).finished();
    const Matrix input = (Matrix(2, 3) << 1.0f, 2.0f, 3.0f, -1.0f, 0.5f, 4.0f).finished();
    struct Case
    {
        const char* name;
        int width;
        bool shift;
        std::vector<float> weights;
        // Returns the reference value for input x, condition u and signal row.
        float (*expected)(float x, float u, int row);
    };
    // E.g. row 0, frame 0 (x = 1, u = 0.5) with scale only gives 1 * (2 * 0.5 + 0.25) = 1.25. In
    // the identity case, zero weights and unit scale biases give scale 1 and shift 0 whatever the
    // condition.
    const std::vector<Case> cases = {
        // weights a, b and biases p, q: (x0 (a u + p), x1 (b u + q))
        {"scale only",
         2,
         false,
         {2.0f, -3.0f, 0.25f, 1.0f},
         [](float x, float u, int row) { return row == 0 ? x * (2.0f * u + 0.25f) : x * (-3.0f * u + 1.0f); }},
        // scale weights 2, -3, shift weights 0.5, 1.5, scale biases 0.25, 1, shift biases -1, 2
        {"scale and shift",
         2,
         true,
         {2.0f, -3.0f, 0.5f, 1.5f, 0.25f, 1.0f, -1.0f, 2.0f},
         [](float x, float u, int row) {
             return row == 0 ? x * (2.0f * u + 0.25f) + (0.5f * u - 1.0f) : x * (-3.0f * u + 1.0f) + (1.5f * u + 2.0f);
         }},
        {"identity", 2, true, {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f}, [](float x, float, int) { return x; }},
    };
    for (const auto& c : cases)
    {
        auto film = loaded_film(1, c.width, c.shift, c.weights, 3);
        film.Process(input, condition, 3);
        for (int row = 0; row < 2; ++row)
            for (int t = 0; t < 3; ++t)
                EXPECT_FLOAT_EQ(film.GetOutput()(row, t), c.expected(input(row, t), condition(0, t), row))
                    << c.name << " row " << row << " frame " << t;
    }
}

TEST(FiLM, InPlaceOnRowsOfATallerMatrixAndLongerBlocks)
{
    // Prepared for 2 frames; a block of 5 is modulated in pieces, and rows below the view stay.
    auto film = loaded_film(1, 1, false, {2.0f, 1.0f}, 2);
    Matrix signal = Matrix::Constant(2, 6, 3.0f);
    Matrix condition(1, 6);
    condition << 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f;
    // Weight 2 and bias 1 give scale 2u + 1, so frame 4 becomes 3 * (2 * 4 + 1) = 27; frame 5 lies
    // past the 5-frame block and stays 3.
    film.Process_(signal.topRows(1), condition, 5);
    for (int t = 0; t < 6; ++t)
    {
        const float expected = t < 5 ? 3.0f * (2.0f * static_cast<float>(t) + 1.0f) : 3.0f;
        EXPECT_FLOAT_EQ(signal(0, t), expected) << "frame " << t;
        EXPECT_FLOAT_EQ(signal(1, t), 3.0f) << "frame " << t;
    }

    const Matrix before = signal;
    // Zero frames leaves the signal untouched.
    film.Process_(signal.topRows(1), condition, 0);
    EXPECT_EQ(signal, before);
}

TEST(FiLM, GroupsMustDivideTheWidths)
{
    try
    {
        // 3 condition channels over 2 groups; the message names in_channels, so the condition
        // width is checked as the input channel count.
        neural::FiLM film(3, 2, false, 2);
        FAIL() << "a group count that does not divide the condition width was accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "in_channels (3) must be divisible by numGroups (2)");
    }
}
} // namespace
