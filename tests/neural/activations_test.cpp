/*
 * Tests the neural activation functions through their JSON configuration.
 * ActivationConfig::from_json reads a name or an object, Activation::get_activation turns the
 * config into a shared activation, and apply rewrites a float buffer or an Eigen-style matrix
 * block in place. Golden values pin results down to signed zero and NaN. The other tests check
 * that sizes and blocks limit what is written, how PReLU picks a slope per row, which configs
 * share a table entry, and the exact error messages.
 */
#include "neural/activations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using neural::activations::Activation;
using neural::activations::ActivationConfig;
using neural::activations::ActivationType;
using Matrix = Activation::Matrix;
using nlohmann::json;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A plain name such as "ReLU" converts to a JSON string, so callers may pass a bare name or an
// object with a type.
std::shared_ptr<Activation> activation_for(const json& spec)
{
    return Activation::get_activation(ActivationConfig::from_json(spec));
}

// Runs the activation over a single float in place and returns the new value.
float apply_one(const json& spec, float x)
{
    activation_for(spec)->apply(&x, 1);
    return x;
}

// Compares bit patterns, so -0.0 and 0.0 count as different, which == cannot tell apart.
bool same_bits(const float a, const float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct GoldenCase
{
    const char* name;
    float x;
    float expected;
    float tolerance; // 0: bit-exact, sign of zero included
};

// ReLU turns NaN into 0 while LeakyReLU keeps NaN and the sign of -0.0. LeakyHardtanh at 3 gives 1
// + 0.01 × (3 - 1) = 1.02, and at 100 gives 1 + 0.01 × 99 = 1.99. The Softsign NaNs at infinity
// are what x / (1 + |x|) gives there.
TEST(Activations, GoldenValues)
{
    const std::vector<GoldenCase> cases{
        {"ReLU", 2.5f, 2.5f, 0},
        {"ReLU", -3.0f, 0.0f, 0},
        {"ReLU", -0.0f, 0.0f, 0},
        {"ReLU", kNaN, 0.0f, 0},
        {"LeakyReLU", -1.0f, -0.01f, 0},
        {"LeakyReLU", -0.0f, -0.0f, 0},
        {"LeakyReLU", 3.0f, 3.0f, 0},
        {"LeakyReLU", kNaN, kNaN, 0},
        {"PReLU", -1.0f, -0.01f, 0},
        {"Hardtanh", -3.0f, -1.0f, 0},
        {"Hardtanh", 0.5f, 0.5f, 0},
        {"Hardtanh", 3.0f, 1.0f, 0},
        {"Hardtanh", kNaN, kNaN, 0},
        {"Tanh", 0.0f, 0.0f, 0},
        {"Tanh", 1.0f, 0.7615942f, 1e-7f},
        {"Tanh", kNaN, kNaN, 0},
        {"Fasttanh", 0.0f, 0.0f, 0},
        {"Fasttanh", 1.0f, 0.7618435f, 1e-7f},
        {"Fasttanh", -1.0f, -0.7618435f, 1e-7f},
        {"Fasttanh", 10.0f, 1.00033f, 1e-5f},
        {"Fasttanh", kNaN, kNaN, 0},
        {"Sigmoid", 0.0f, 0.5f, 0},
        {"Sigmoid", -kInf, 0.0f, 0},
        {"Sigmoid", kInf, 1.0f, 0},
        {"Sigmoid", kNaN, kNaN, 0},
        {"SiLU", 0.0f, 0.0f, 0},
        {"SiLU", 1.0f, 0.7310586f, 1e-7f},
        {"SiLU", -kInf, kNaN, 0},
        {"Hardswish", -4.0f, -0.0f, 0},
        {"Hardswish", -3.0f, -0.0f, 0},
        {"Hardswish", -1.0f, -0.33333334f, 0},
        {"Hardswish", 1.0f, 0.6666667f, 0},
        {"Hardswish", 3.0f, 3.0f, 0},
        {"Hardswish", 5.0f, 5.0f, 0},
        {"Hardswish", 10.0f, 10.0f, 0},
        {"Hardswish", kNaN, kNaN, 0},
        {"LeakyHardtanh", 3.0f, 1.0199999809f, 0},
        {"LeakyHardtanh", -3.0f, -1.02f, 1e-7f},
        {"LeakyHardtanh", 100.0f, 1.99f, 1e-6f},
        {"LeakyHardtanh", 0.5f, 0.5f, 0},
        {"LeakyHardtanh", kNaN, kNaN, 0},
        {"Softsign", 1.0f, 0.5f, 0},
        {"Softsign", -3.0f, -0.75f, 0},
        {"Softsign", kInf, kNaN, 0},
        {"Softsign", -kInf, kNaN, 0},
    };
    for (const auto& c : cases)
    {
        const float y = apply_one(c.name, c.x);
        SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.x) + ") = " + std::to_string(y));
        // A NaN expectation is checked with isnan, since NaN never equals itself. Zero tolerance
        // demands identical bits.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(y));
        else if (c.tolerance == 0)
            EXPECT_TRUE(same_bits(y, c.expected));
        else
            EXPECT_NEAR(y, c.expected, c.tolerance);
    }
}

TEST(Activations, FastTanhIsOddAndOvershootsOneSlightly)
{
    // Oddness is checked with exact equality. A bound just above 1 at 1e9 caps the overshoot seen
    // at 10.
    for (const float x : {0.25f, 1.0f, 3.0f, 10.0f, 1e6f})
        EXPECT_EQ(apply_one("Fasttanh", -x), -apply_one("Fasttanh", x)) << x;
    EXPECT_GT(apply_one("Fasttanh", 10.0f), 1.0f);
    EXPECT_LT(apply_one("Fasttanh", 1e9f), 1.0081f);
}

TEST(Activations, EmptyOrNegativeSizeLeavesBufferUntouched)
{
    // Covers every entry of the shared table. A size of 0 or a negative size must write nothing.
    for (const auto& [name, activation] : Activation::_activations())
    {
        float value = -2.0f;
        activation->apply(&value, 0);
        activation->apply(&value, -3);
        EXPECT_EQ(value, -2.0f) << name;
    }
}

TEST(Activations, BlockOverloadsTouchOnlyTheBlock)
{
    const auto relu = activation_for("ReLU");
    Matrix m = Matrix::Constant(3, 4, -1.0f);
    // Only the 2×3 corner, six entries, turns from -1 to 0. Everything outside it stays -1.
    relu->apply(m.topLeftCorner(2, 3)); // not contiguous: its columns are shorter than the matrix's
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m(r, c), r < 2 && c < 3 ? 0.0f : -1.0f) << r << "," << c;

    Matrix whole = Matrix::Constant(3, 4, -1.0f);
    // The first two columns are zeroed, so they sum to 0. The other columns keep three -1 entries
    // each, summing to -3.
    relu->apply(whole.leftCols(2));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(whole.col(c).sum(), c < 2 ? 0.0f : -3.0f) << c;
}

TEST(Activations, PReluSlopeChoice)
{
    const auto prelu = activation_for(json{{"type", "PReLU"}, {"negative_slopes", {0.1, 0.2}}});

    std::vector<float> flat{-1.0f, -1.0f, -1.0f};
    // On a flat buffer the slopes cycle by element: the three values get 0.1, 0.2 and 0.1.
    prelu->apply(flat.data(), 3);
    EXPECT_EQ(flat, (std::vector<float>{-0.1f, -0.2f, -0.1f}));

    Matrix twoRows = Matrix::Constant(2, 3, -1.0f);
    prelu->apply(twoRows);
    EXPECT_TRUE(twoRows.row(0).isApproxToConstant(-0.1f));
    EXPECT_TRUE(twoRows.row(1).isApproxToConstant(-0.2f));

    // More rows than slopes: cyclic, never past the list.
    Matrix threeRows = Matrix::Constant(3, 2, -1.0f);
    prelu->apply(threeRows);
    EXPECT_TRUE(threeRows.row(2).isApproxToConstant(-0.1f));

    // A block of the top rows of a taller matrix: one slope per row, the last row untouched.
    Matrix tall = Matrix::Constant(3, 2, -1.0f);
    prelu->apply(tall.topRows(2));
    EXPECT_TRUE(tall.row(0).isApproxToConstant(-0.1f));
    EXPECT_TRUE(tall.row(1).isApproxToConstant(-0.2f));
    EXPECT_TRUE(tall.row(2).isApproxToConstant(-1.0f));

    Matrix oneRow = Matrix::Constant(1, 4, -2.0f);
    // The default PReLU has one slope of 0.01, so -2 becomes -0.02 in every entry.
    activation_for("PReLU")->apply(oneRow);
    EXPECT_TRUE(oneRow.isApproxToConstant(-0.02f));

    // Constructing PReLU directly with no slopes throws, as the config path does for an empty
    // list.
    EXPECT_THROW(neural::activations::ActivationPReLU(std::vector<float>{}), std::runtime_error);
}

TEST(Activations, ConfigurationSharingAndParameters)
{
    const auto table = [](const char* name) { return Activation::_activations().at(name); };

    // A name alone yields the shared table entry, and ReLU ignores negative_slope so both ReLU
    // configs share it. An object naming LeakyReLU builds a new instance on each call. PReLU and
    // LeakyHardtanh are never the table entry.
    EXPECT_EQ(activation_for("LeakyReLU"), table("LeakyReLU"));
    EXPECT_EQ(activation_for("ReLU"), activation_for(json{{"type", "ReLU"}, {"negative_slope", 0.3}}));
    EXPECT_NE(activation_for(json{{"type", "LeakyReLU"}}), activation_for(json{{"type", "LeakyReLU"}}));
    EXPECT_NE(activation_for("PReLU"), table("PReLU"));
    EXPECT_NE(activation_for("LeakyHardtanh"), table("LeakyHardtanh"));

    EXPECT_EQ(apply_one(json{{"type", "LeakyReLU"}}, -1.0f), -0.01f);
    EXPECT_EQ(apply_one(json{{"type", "LeakyReLU"}, {"negative_slope", 0.2}}, -1.0f), -0.2f);
    EXPECT_EQ(apply_one(json{{"type", "LeakyReLU"}, {"negative_slope", 1}}, -1.0f), -1.0f);
    // A single negative_slope takes precedence over the negative_slopes list, so -1 becomes -0.25.
    EXPECT_EQ(apply_one(json{{"type", "PReLU"}, {"negative_slopes", {0.1, 0.2}}, {"negative_slope", 0.25}}, -1.0f),
              -0.25f);
    EXPECT_EQ(apply_one("LeakyHardTanh", 3.0f), apply_one("LeakyHardtanh", 3.0f));
    // With max_val 0.5, an input of 1 gives 0.5 + 0.01 × 0.5 = 0.505.
    EXPECT_FLOAT_EQ(apply_one(json{{"type", "LeakyHardtanh"}, {"max_val", 0.5}}, 1.0f), 0.505f);

    const auto config = ActivationConfig::from_json(json{{"type", "ReLU"}, {"negative_slope", 0.3}});
    EXPECT_EQ(config.type, ActivationType::ReLU);
    // A ReLU config drops negative_slope instead of keeping it.
    EXPECT_FALSE(config.negative_slope.has_value());
}

TEST(Activations, ConfigurationErrors)
{
    struct ErrorCase
    {
        json spec;
        const char* message; // nullptr: the JSON library's type error
    };
    // Names are case-sensitive, so "tanh" and "Relu" are unknown, while "LeakyHardTanh" is
    // accepted above. A nullptr message means a wrong value type inside an object surfaces as the
    // JSON library's type_error.
    const std::vector<ErrorCase> cases{
        {"tanh", "Unknown activation type: tanh"},
        {"Relu", "Unknown activation type: Relu"},
        {"", "Unknown activation type: "},
        {json{{"type", "Sigmoidd"}}, "Unknown activation type: Sigmoidd"},
        {1.5, "Invalid activation config: expected string or object"},
        {true, "Invalid activation config: expected string or object"},
        {nullptr, "Invalid activation config: expected string or object"},
        {json::array({"ReLU"}), "Invalid activation config: expected string or object"},
        {json{{"negative_slope", 0.1}}, "Activation config is missing \"type\""},
        {json{{"type", "PReLU"}, {"negative_slopes", json::array()}}, "PReLU needs at least one negative slope"},
        {json{{"type", 3}}, nullptr},
        {json{{"type", "LeakyReLU"}, {"negative_slope", "x"}}, nullptr},
        {json{{"type", "PReLU"}, {"negative_slopes", {0.1, "x"}}}, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.spec.dump());
        if (c.message == nullptr)
            EXPECT_THROW(ActivationConfig::from_json(c.spec), json::type_error);
        else
        {
            // try/catch is used so the message text can be compared exactly, which EXPECT_THROW
            // cannot do.
            try
            {
                ActivationConfig::from_json(c.spec);
                ADD_FAILURE() << "no exception";
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
    }
}

TEST(Activations, UnknownTypeThrowsAndLeavesTableAlone)
{
    ActivationConfig config;
    // 42 is cast in directly as a value no parsed config yields.
    config.type = static_cast<ActivationType>(42);
    EXPECT_THROW(Activation::get_activation(config), std::runtime_error);
    // The table still holds its 11 entries, so a failed lookup adds nothing.
    EXPECT_EQ(Activation::_activations().size(), 11u);
}
} // namespace
