/*
 * Checks the general WaveNet against closed-form references computed in doubles. Weights come from
 * a seeded stream that records each value in the order the model reads it. The same formula is
 * then evaluated per frame and compared within a relative tolerance. The cases cover a dilated
 * single-channel stack under several block splits and one-frame models for gating, blending, FiLM,
 * head 1x1, a post-stack head and condition models. They also cover the chaining of two arrays,
 * and show that block size and a repeated Reset leave the output unchanged. The last test covers
 * unsized and empty calls and allocation during sized processing.
 */
#include "neural/wavenet.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/neural/wavenet_test_support.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

namespace
{
using kez::test::processInBlocks;
using wavenet_test::json;

// Seeded uniform noise in [-1, 1].
std::vector<double> random_signal(std::size_t length, unsigned seed)
{
    return kez::test::uniformNoise(length, seed, -1.0, 1.0);
}

// Hands out weights in stream order and remembers them for the closed-form reference.
struct WeightStream
{
    explicit WeightStream(unsigned seed) : generator(seed) {}

    // Draws a float in [-0.8, 0.8] and records the float itself, so the reference computes with
    // exactly the value the model is built with.
    double next()
    {
        const float value = distribution(generator);
        weights.push_back(value);
        return value;
    }

    std::mt19937 generator;
    std::uniform_real_distribution<float> distribution{-0.8f, 0.8f};
    // The recorded weights; their order must equal the order in which the model consumes its
    // weight stream.
    std::vector<float> weights;
};

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// y(t) with history: x(t - d), zero before the first frame.
double past(const std::vector<double>& x, std::size_t t, std::size_t d) { return t >= d ? x[t - d] : 0.0; }

// The tolerance scales with the expected value: for an expected 3.0 it is 1e-4 × 4 = 4e-4. ASSERT
// stops at the first mismatched frame and names it.
void expect_close(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t t = 0; t < actual.size(); ++t)
        ASSERT_NEAR(actual[t], expected[t], 1e-4 * (1.0 + std::abs(expected[t]))) << what << " at frame " << t;
}

TEST(WaveNetProcessing, SingleChannelStackMatchesItsFormulaForAnyBlockSplit)
{
    // These must equal the dilations given to layer_array below.
    const std::vector<std::size_t> dilations = {1, 3};
    // One channel, two layers of kernel size 2 with dilations 1 and 3, and Tanh activations.
    const json config =
        wavenet_test::wavenet_config(json::array({wavenet_test::layer_array(1, {2, 2}, {1, 3}, "Tanh")}));
    WeightStream w(7);
    // The rechannel weight is the first value of the stream.
    const double r = w.next();
    struct LayerWeights
    {
        // Each layer reads six weights in this order: the tap on x(t - d), the tap on x(t), the
        // conv bias, the input mixin, then the layer 1x1 weight and bias.
        double old_tap, current_tap, bias, mixin, layer1x1, layer1x1_bias;
    };
    std::vector<LayerWeights> layers;
    for (std::size_t l = 0; l < dilations.size(); ++l)
    {
        LayerWeights lw{};
        lw.old_tap = w.next();
        lw.current_tap = w.next();
        lw.bias = w.next();
        lw.mixin = w.next();
        lw.layer1x1 = w.next();
        lw.layer1x1_bias = w.next();
        layers.push_back(lw);
    }
    // After the layers come the head weight, the head bias, and a final weight that the reference
    // applies as the output scale.
    const double h = w.next();
    const double hb = w.next();
    const double s = w.next();

    const auto input = random_signal(200, 3);
    std::vector<double> x(input.size());
    std::vector<double> accumulator(input.size(), 0.0);
    // x holds the rechanneled input that the first layer sees.
    for (std::size_t t = 0; t < input.size(); ++t)
        x[t] = r * input[t];
    for (std::size_t l = 0; l < layers.size(); ++l)
    {
        std::vector<double> next(x.size());
        for (std::size_t t = 0; t < x.size(); ++t)
        {
            const auto& lw = layers[l];
            // A kernel-2 convolution dilated by d, plus the mixin of the raw input, which serves
            // as the condition.
            const double z =
                lw.old_tap * past(x, t, dilations[l]) + lw.current_tap * x[t] + lw.bias + lw.mixin * input[t];
            const double a = std::tanh(z);
            // The accumulator sums every layer's activation and becomes the head's input.
            accumulator[t] += a;
            // Residual update: the layer 1x1 output is added to the layer's input and feeds the
            // next layer.
            next[t] = x[t] + lw.layer1x1 * a + lw.layer1x1_bias;
        }
        x = next;
    }
    std::vector<double> expected(input.size());
    for (std::size_t t = 0; t < input.size(); ++t)
        expected[t] = s * (h * accumulator[t] + hb);

    // Each block size gets a fresh model, so no history carries over between splits.
    for (const int block : {1, 3, 16, 64})
    {
        auto model = wavenet_test::build_general(config, w.weights);
        // Sized without prewarming, so that the history before the first frame is silence.
        model->SetMaxBufferSize(16);
        // Blocks of 64 exceed the prepared 16 frames and run in pieces.
        expect_close(processInBlocks(*model, input, block), expected, "block " + std::to_string(block));
    }
}

// One layer of kernel size 1 on one channel, so that each case is a formula of the current frame.
struct FrameCase
{
    // Printed with any mismatch.
    const char* name;
    // Edits the shared one-layer, kernel-1 base configuration.
    std::function<void(json&)> configure;
    // How many weights the model reads; it is also the seed of the stream.
    int weight_count;
    // The expected output for one frame u, given the drawn weights.
    std::function<double(const std::vector<double>& w, double u)> formula;
};

// A one-channel WaveNet whose output is 0.5 u + 1 for inputs u in [-1, 1]: rechannel 1, conv 1 with
// bias 2 (so that the ReLU passes u + 2), mixin 0, layer 1x1 0 and 0, head 0.5 with bias 0, scale 1.
json half_plus_one_wavenet(bool slimmable)
{
    // One array of one channel with kernel size 1, dilation 1 and the default ReLU.
    json config = wavenet_test::wavenet_config(json::array({wavenet_test::layer_array(1, {1}, {1})}));
    if (slimmable)
        config["layers"][0]["slimmable"] = {{"method", "slice_channels_uniform"}};
    return wavenet_test::model_object("WaveNet", config, {1.0f, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f});
}

// The inner model yields 0.5 u + 1 as the condition. w[4] and w[5], the layer 1x1, only update the
// residual, which no later layer reads, so they do not appear.
double half_plus_one_condition(const std::vector<double>& w, double u)
{
    const double condition = 0.5 * u + 1.0;
    const double a = std::tanh(w[1] * w[0] * u + w[2] + w[3] * condition);
    return w[8] * (w[6] * a + w[7]);
}

TEST(WaveNetProcessing, ClosedFormSmallModels)
{
    const std::vector<FrameCase> cases = {
        {"gated",
         [](json& c)
         {
             // Gated mode gives the convolution and the mixin two rows each, which raises the
             // count from 9 to 12.
             c["layers"][0]["gating_mode"] = "gated";
             c["layers"][0]["activation"] = "Tanh";
         },
         // rechannel, conv rows 0 and 1, their biases, mixin rows 0 and 1, layer1x1 and bias, head, head bias, scale
         12,
         [](const std::vector<double>& w, double u)
         {
             const double x = w[0] * u;
             // The Tanh of row 0 is multiplied by the sigmoid of row 1.
             const double a = std::tanh(w[1] * x + w[3] + w[5] * u) * sigmoid(w[2] * x + w[4] + w[6] * u);
             return w[11] * (w[9] * a + w[10]);
         }},
        {"blended",
         [](json& c)
         {
             c["layers"][0]["gating_mode"] = "blended";
             c["layers"][0]["activation"] = "Tanh";
         },
         12,
         [](const std::vector<double>& w, double u)
         {
             const double x = w[0] * u;
             const double z = w[1] * x + w[3] + w[5] * u;
             const double alpha = sigmoid(w[2] * x + w[4] + w[6] * u);
             // alpha blends the linear value z with tanh(z).
             return w[11] * (w[9] * ((1.0 - alpha) * z + std::tanh(z) * alpha) + w[10]);
         }},
        {"activation FiLM with shift",
         [](json& c)
         {
             c["layers"][0]["activation"] = "Tanh";
             c["layers"][0]["activation_post_film"] = {{"active", true}, {"shift", true}};
         },
         // rechannel, conv, bias, mixin, layer1x1, bias, FiLM scale, shift, their biases, head, head bias, scale
         13,
         [](const std::vector<double>& w, double u)
         {
             const double a = std::tanh(w[1] * w[0] * u + w[2] + w[3] * u);
             // FiLM scales and shifts the activation by affine functions of the condition u.
             const double modulated = a * (w[6] * u + w[8]) + (w[7] * u + w[9]);
             return w[12] * (w[10] * modulated + w[11]);
         }},
        {"head 1x1 with its FiLM",
         [](json& c)
         {
             c["layers"][0]["activation"] = "Tanh";
             c["layers"][0]["head1x1"] = {{"active", true}, {"out_channels", 1}, {"groups", 1}};
             c["layers"][0]["head1x1_post_film"] = {{"active", true}, {"shift", false}};
         },
         // rechannel, conv, bias, mixin, layer1x1, bias, head1x1, bias, FiLM scale and bias, head, bias, scale
         13,
         [](const std::vector<double>& w, double u)
         {
             const double a = std::tanh(w[1] * w[0] * u + w[2] + w[3] * u);
             // The head 1x1 output is scaled by a FiLM of u without a shift.
             const double head = (w[6] * a + w[7]) * (w[8] * u + w[9]);
             return w[12] * (w[10] * head + w[11]);
         }},
        {"post-stack head",
         [](json& c)
         {
             c["layers"][0]["activation"] = "Tanh";
             c["head"] = {{"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {1, 1}}, {"activation", "Tanh"}};
         },
         // rechannel, conv, bias, mixin, layer1x1, bias, head rechannel, bias,
         // head conv 0 (2 weights, 2 biases), head conv 1 (2 weights, 1 bias), scale
         16,
         [](const std::vector<double>& w, double u)
         {
             const double a = std::tanh(w[1] * w[0] * u + w[2] + w[3] * u);
             // w[15], the last weight, scales the array's head output before the post-stack head's
             // Tanh.
             const double x0 = std::tanh(w[15] * (w[6] * a + w[7]));
             const double h0 = std::tanh(w[8] * x0 + w[10]);
             const double h1 = std::tanh(w[9] * x0 + w[11]);
             // The second head convolution maps two channels to one, with bias w[14].
             return w[12] * h0 + w[13] * h1 + w[14];
         }},
        {"condition model",
         [](json& c)
         {
             c["layers"][0]["activation"] = "Tanh";
             c["condition_dsp"] =
                 wavenet_test::model_object("Linear", {{"receptive_field", 1}, {"bias", true}}, {0.5f, 0.25f});
         },
         9,
         [](const std::vector<double>& w, double u)
         {
             // The Linear condition model with bias gives 0.5 u + 0.25.
             const double condition = 0.5 * u + 0.25;
             const double a = std::tanh(w[1] * w[0] * u + w[2] + w[3] * condition);
             return w[8] * (w[6] * a + w[7]);
         }},
        // Models that size their inner model only in their own Reset.
        {"condition model inside a container",
         [](json& c)
         {
             c["layers"][0]["activation"] = "Tanh";
             // A container with one submodel, whose max_value is 1.0.
             c["condition_dsp"] = wavenet_test::model_object(
                 "SlimmableContainer",
                 {{"submodels", json::array({{{"max_value", 1.0}, {"model", half_plus_one_wavenet(false)}}})}}, {});
         },
         9, half_plus_one_condition},
        {"slimmable condition model",
         [](json& c)
         {
             c["layers"][0]["activation"] = "Tanh";
             c["condition_dsp"] = half_plus_one_wavenet(true);
         },
         9, half_plus_one_condition},
    };
    // Forty frames from seed 11.
    const auto input = random_signal(40, 11);
    for (const auto& c : cases)
    {
        json config = wavenet_test::wavenet_config(json::array({wavenet_test::layer_array(1, {1}, {1})}));
        c.configure(config);
        WeightStream w(static_cast<unsigned>(c.weight_count));
        for (int i = 0; i < c.weight_count; ++i)
            w.next();
        // A double copy for the formulas; the model is built from the float originals.
        std::vector<double> weights(w.weights.begin(), w.weights.end());
        auto model = wavenet_test::build_general(config, w.weights);
        // Sized for blocks of 8, which is also the split used below.
        model->Reset(48000.0, 8);
        std::vector<double> expected;
        for (const double u : input)
            expected.push_back(c.formula(weights, u));
        expect_close(processInBlocks(*model, input, 8), expected, c.name);
    }
}

TEST(WaveNetProcessing, SecondArrayStartsFromTheFirstArraysHeadOutput)
{
    json first = wavenet_test::layer_array(1, {1}, {1}, "Tanh");
    json second = wavenet_test::layer_array(1, {1}, {1}, "Tanh");
    const json config = wavenet_test::wavenet_config(json::array({first, second}));
    WeightStream w(5);
    // Eight weights per array, then the scale.
    for (int i = 0; i < 17; ++i)
        w.next();
    const std::vector<double> k(w.weights.begin(), w.weights.end());
    auto model = wavenet_test::build_general(config, w.weights);
    model->Reset(48000.0, 32);
    const auto input = random_signal(32, 2);
    std::vector<double> expected;
    for (const double u : input)
    {
        // rechannel, conv, bias, mixin, layer1x1, bias, head, head bias: 8 weights per array, then the scale.
        const double x0 = k[0] * u;
        const double a0 = std::tanh(k[1] * x0 + k[2] + k[3] * u);
        const double x1 = x0 + k[4] * a0 + k[5];
        const double head0 = k[6] * a0 + k[7];
        // The second array rechannels the first array's residual output x1; its mixin still reads
        // the raw input u. k[12] and k[13], its layer 1x1, affect no output.
        const double y0 = k[8] * x1;
        const double a1 = std::tanh(k[9] * y0 + k[10] + k[11] * u);
        // The first array's head output head0 is summed with the second array's activation before
        // the final head and scale.
        expected.push_back(k[16] * (k[14] * (head0 + a1) + k[15]));
    }
    expect_close(processInBlocks(*model, input, 32), expected, "two arrays");
}

// Two arrays: the first has 3 channels, a gated layer and a blended layer, a head of kernel 3, a
// conv FiLM and an active head 1x1. The second has 2 channels, a bottleneck of 1, input_size 3 and
// a ReLU activation.
json rich_config()
{
    json first = wavenet_test::layer_array(3, {3, 2}, {1, 4}, "Tanh");
    first["gating_mode"] = {"gated", "blended"};
    first["head"] = {{"out_channels", 2}, {"kernel_size", 3}, {"bias", true}};
    first["conv_post_film"] = {{"active", true}};
    first["head1x1"] = {{"active", true}, {"out_channels", 2}, {"groups", 1}};
    json second = wavenet_test::layer_array(2, {2}, {2}, "ReLU");
    second["input_size"] = 3;
    second["bottleneck"] = 1;
    second["head1x1"] = {{"active", true}, {"out_channels", 2}, {"groups", 1}};
    json config = wavenet_test::wavenet_config(json::array({first, second}));
    // The second array's head narrows to one output channel.
    config["layers"][1]["head"]["out_channels"] = 1;
    return config;
}

std::vector<float> random_weights(const json& config, unsigned seed)
{
    // The weight count comes from the general model's refusal of an oversized stream.
    return kez::test::uniformNoise(wavenet_test::weight_count(config), seed, -0.5f, 0.5f);
}

TEST(WaveNetProcessing, BlockSplitAndResetDoNotChangeTheOutput)
{
    const json config = rich_config();
    const auto weights = random_weights(config, 9);
    const auto input = random_signal(300, 4);

    auto reference_model = wavenet_test::build_general(config, weights);
    // The reference is processed as a single block of 300 frames, with the model sized for it.
    reference_model->Reset(48000.0, 300);
    const auto reference = processInBlocks(*reference_model, input, 300);

    for (const int block : {1, 7, 64, 100})
    {
        auto model = wavenet_test::build_general(config, weights);
        // Sized for 64, so the blocks of 100 run in pieces.
        model->Reset(48000.0, 64);
        expect_close(processInBlocks(*model, input, block), reference, "block " + std::to_string(block));
    }

    auto reused = wavenet_test::build_general(config, weights);
    reused->Reset(48000.0, 64);
    // A different signal is processed first; the second Reset must clear its history so that the
    // output equals the reference.
    processInBlocks(*reused, random_signal(100, 8), 64);
    reused->Reset(48000.0, 64);
    expect_close(processInBlocks(*reused, input, 64), reference, "after a second reset");
}

TEST(WaveNetProcessing, UnsizedOrEmptyBlocksAndAllocation)
{
    const json config = rich_config();
    const auto weights = random_weights(config, 12);
    auto model = wavenet_test::build_general(config, weights);

    std::vector<double> input(16, 0.5);
    std::vector<double> output(16, 7.0);
    double* in = input.data();
    double* out = output.data();
    // Before any Reset the model is unsized and overwrites the 7.0 fill with zeros.
    model->process(&in, &out, 16);
    EXPECT_EQ(output, std::vector<double>(16, 0.0)) << "an unsized model writes silence";

    model->Reset(48000.0, 16);
    output.assign(16, 7.0);
    // A block of zero or negative length leaves the output buffer untouched.
    model->process(&in, &out, 0);
    model->process(&in, &out, -3);
    EXPECT_EQ(output, std::vector<double>(16, 7.0)) << "empty blocks write nothing";

    // Counts allocations and deallocations only during sized calls of 16 and 5 frames; both counts
    // must be zero.
    kez::test::AllocationCounter counter;
    model->process(&in, &out, 16);
    model->process(&in, &out, 5);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
}
} // namespace
