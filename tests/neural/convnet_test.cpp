/*
 * Tests for the convolutional model loaded through get_dsp. Each model is built from a JSON config
 * plus a flat weight list, sized with Reset, then driven block by block through process. Helpers
 * count the weights a config needs, generate seeded noise and compare outputs channel by channel.
 * The cases check a hand-derived one-channel network, batch-norm folding, exact weight consumption
 * and configuration errors. They also check that splitting, resetting and oversized blocks leave
 * the output unchanged without allocating.
 */
#include "neural/convnet.h"

#include "neural/loader.h"
#include "tests/neural/model_file.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using nlohmann::json;

// Each block has a kernel-2 convolution with 2 * channels * in / groups weights, where in is
// in_channels for the first block and channels after it. That is followed by either 4 * channels +
// 1 batch-norm values or channels biases, and the head adds out * (channels + 1). E.g. channels
// 16, dilations {1, 2, 4, 8} with batchnorm: 97 + 3 * 577 + 17 = 1845.
long weight_count(const json& config)
{
    const long channels = config.at("channels").get<long>();
    // Keys the config leaves out count as 1 channel or 1 group.
    const long in = config.value("in_channels", 1L);
    const long out = config.value("out_channels", 1L);
    const long groups = config.value("groups", 1L);
    const bool batchnorm = config.at("batchnorm").get<bool>();
    long count = out * (channels + 1);
    const auto blocks = static_cast<long>(config.at("dilations").size());
    for (long i = 0; i < blocks; ++i)
        count += 2 * channels * (i == 0 ? in : channels) / groups + (batchnorm ? 4 * channels + 1 : channels);
    return count;
}

// Positive weights keep every batch-norm variance valid.
std::vector<float> random_weights(const std::size_t count, const unsigned seed)
{
    return kez::test::uniformNoise(count, seed, 0.05f, 0.6f);
}

std::unique_ptr<neural::DSP> load(const json& config, const std::vector<float>& weights)
{
    // Each call builds a separate model from the same config and weights.
    return neural::get_dsp(neural_test::model_file("ConvNet", config, weights));
}

// Runs channels x frames of input through the model in blocks of the given sizes.
std::vector<std::vector<double>> run(neural::DSP& model, const std::vector<std::vector<double>>& input,
                                     const std::vector<int>& blockSizes, const int outChannels)
{
    // input.front() needs at least one channel; the output is zero-filled, outChannels x frames.
    const auto frames = input.front().size();
    std::vector<std::vector<double>> output(static_cast<std::size_t>(outChannels), std::vector<double>(frames));
    std::vector<double*> in(input.size());
    std::vector<double*> out(output.size());
    std::size_t done = 0;
    for (const int size : blockSizes)
    {
        // Each block offsets every channel's pointer by the frames already done, so the model sees
        // consecutive slices of one signal; process takes non-const pointers, hence the cast.
        for (std::size_t ch = 0; ch < in.size(); ++ch)
            in[ch] = const_cast<double*>(input[ch].data()) + done;
        for (std::size_t ch = 0; ch < out.size(); ++ch)
            out[ch] = output[ch].data() + done;
        model.process(in.data(), out.data(), size);
        done += static_cast<std::size_t>(size);
    }
    // The block sizes must add up to the signal length.
    EXPECT_EQ(done, frames);
    return output;
}

std::vector<std::vector<double>> noise(const int channels, const int frames, const unsigned seed)
{
    // A fixed seed makes each signal identical across models and runs.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<std::vector<double>> signal(static_cast<std::size_t>(channels), std::vector<double>(frames));
    for (auto& channel : signal)
        for (auto& x : channel)
            x = dist(rng);
    return signal;
}

void expect_near(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b, double tol)
{
    ASSERT_EQ(a.size(), b.size());
    // ASSERT stops at the first mismatch and names its channel and frame.
    for (std::size_t ch = 0; ch < a.size(); ++ch)
        for (std::size_t i = 0; i < a[ch].size(); ++i)
            ASSERT_NEAR(a[ch][i], b[ch][i], tol) << "channel " << ch << ", frame " << i;
}

TEST(ConvNet, OneChannelReluMatchesClosedForm)
{
    // Block 1: h1(t) = relu(a0 x(t-1) + a1 x(t) + c1); block 2: h2(t) = relu(b0 h1(t-2) + b1 h1(t) + c2);
    // head: y = w h2 + v. c1 > 0, so the prewarm leaves relu(c1) in block 2's history.
    const float a0 = 0.5f, a1 = 1.0f, c1 = 0.1f, b0 = -0.75f, b1 = 2.0f, c2 = 0.05f, w = 1.5f, v = -0.2f;
    const json config{{"channels", 1}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "ReLU"}};
    auto model = load(config, {a0, a1, c1, b0, b1, c2, w, v});
    // The prewarm equals 1 + the sum of dilations here (1 + 1 + 2 = 4), as do the 16 and 4 in the
    // weight-count cases.
    EXPECT_EQ(model->GetPrewarmSamples(), 4);
    // Prepared for 3 frames but fed one frame at a time, so each output can be checked against the
    // closed form.
    model->Reset(48000.0, 3);

    const std::vector<double> x{1.0, -2.0, 3.0, 0.5, -1.0, 2.0, 0.0, 0.25};
    const auto relu = [](double value) { return std::max(value, 0.0); };
    std::vector<double> h1(x.size());
    for (std::size_t t = 0; t < x.size(); ++t)
        h1[t] = relu(a0 * (t >= 1 ? x[t - 1] : 0.0) + a1 * x[t] + c1);
    for (std::size_t t = 0; t < x.size(); ++t)
    {
        // E.g. t = 0, x = 1: h1 = relu(0 + 1 + 0.1) = 1.1, h2 = relu(-0.75 * 0.1 + 2.2 + 0.05) =
        // 2.175, y = 1.5 * 2.175 - 0.2 = 3.0625.
        const double h2 = relu(b0 * (t >= 2 ? h1[t - 2] : relu(c1)) + b1 * h1[t] + c2);
        const auto y = run(*model, {{x[t]}}, {1}, 1);
        EXPECT_NEAR(y[0][0], w * h2 + v, 1e-6) << "frame " << t;
    }
}

TEST(ConvNet, BatchNormFoldsIntoScaleAndOffset)
{
    // mean 1, variance 3, weight 2, bias 0.5, epsilon 1: scale 2 / sqrt(4) = 1, offset 0.5 - 1 = -0.5.
    const json config{{"channels", 1}, {"dilations", {1}}, {"batchnorm", true}, {"activation", "Hardtanh"}};
    // Conv taps 0 and 1 pass x(t) through with no bias, then come the five batch-norm values, then
    // head weight 1 and bias 0. So y = hardtanh(x - 0.5), and 3.0 gives 2.5, clipped to 1.
    auto model = load(config, {0.0f, 1.0f, 1.0f, 3.0f, 2.0f, 0.5f, 1.0f, 1.0f, 0.0f});
    model->Reset(48000.0, 4);
    const auto y = run(*model, {{0.25, 1.0, -0.25, 3.0}}, {4}, 1);
    expect_near(y, {{-0.25, 0.5, -0.75, 1.0}}, 1e-7);
}

TEST(ConvNet, ConsumesExactlyTheWeightCount)
{
    struct Case
    {
        json config;
        long count;
        int prewarm;
    };
    // E.g. the grouped case: block 1 has 2*16*4/4 + 16 = 48 weights, block 2 has 2*16*16/4 + 16 =
    // 144, and the head has 17, for 209 in all.
    const std::vector<Case> cases{
        {{{"channels", 16}, {"dilations", {1, 2, 4, 8}}, {"batchnorm", true}, {"activation", "Tanh"}}, 1845, 16},
        {{{"channels", 16}, {"dilations", {1, 2, 4, 8}}, {"batchnorm", false}, {"activation", "Tanh"}}, 1649, 16},
        {{{"channels", 16},
          {"dilations", {1, 2}},
          {"batchnorm", false},
          {"activation", "ReLU"},
          {"groups", 4},
          {"in_channels", 4}},
         209,
         4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.config.dump());
        const auto fits = random_weights(static_cast<std::size_t>(c.count), 1);
        EXPECT_EQ(load(c.config, fits)->GetPrewarmSamples(), c.prewarm);

        // A surplus and a shortage give different messages: a surplus is reported as untouched
        // weights, a shortage with the given and needed counts.
        auto tooMany = fits;
        tooMany.push_back(0.0f);
        try
        {
            load(c.config, tooMany);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Didn't touch all the weights when initializing ConvNet");
        }

        const std::vector<float> tooFew(fits.begin(), fits.end() - 1);
        try
        {
            load(c.config, tooFew);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()), "ConvNet: the model has " + std::to_string(c.count - 1) +
                                                 " weights but needs " + std::to_string(c.count));
        }
    }
}

TEST(ConvNet, ConfigurationErrors)
{
    // The base config needs 12 + 36 + 5 = 53 weights. Every case passes 200, so each expected
    // message has to come from the config checks rather than a weight count.
    const json base{{"channels", 4}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "ReLU"}};
    struct Case
    {
        const char* key;
        json value; // null with `remove`: the key is removed
        bool remove;
        std::string message; // contained in what()
    };
    // Setting groups to null is not the same as removing it: the key is present, so reading it as
    // a number fails. 2147483647 is the largest int, so a receptive field built from it plus
    // another dilation cannot be held in an int.
    const std::vector<Case> cases{
        {"channels", nullptr, true, "key 'channels' not found"},
        {"dilations", nullptr, true, "key 'dilations' not found"},
        {"batchnorm", nullptr, true, "key 'batchnorm' not found"},
        {"activation", nullptr, true, "key 'activation' not found"},
        {"batchnorm", 1, false, "type must be boolean, but is number"},
        {"dilations", 3, false, "type must be array, but is number"},
        {"dilations", json::array({1, "2"}), false, "type must be number, but is string"},
        {"groups", nullptr, false, "type must be number, but is null"},
        {"activation", "relu", false, "Unknown activation type: relu"},
        {"dilations", json::array(), false, "ConvNet: \"dilations\" must not be empty"},
        {"dilations", json::array({1, 0}), false, "ConvNet: dilation (0) must be positive"},
        {"dilations", json::array({2147483647, 1}), false, "ConvNet: the receptive field is too large"},
        {"channels", 0, false, "ConvNet: channels (0) must be positive"},
        {"in_channels", 0, false, "Channel counts must be positive"},
        {"out_channels", -1, false, "Channel counts must be positive"},
        {"groups", 0, false, "numGroups (0) must be positive"},
        {"groups", 3, false, "in_channels (1) must be divisible by numGroups (3)"},
    };
    for (const auto& c : cases)
    {
        json config = base;
        if (c.remove)
            config.erase(c.key);
        else
            config[c.key] = c.value;
        SCOPED_TRACE(config.dump());
        try
        {
            load(config, random_weights(200, 2));
            ADD_FAILURE() << "no exception";
        }
        catch (const std::exception& e)
        {
            // Only a substring is required, since json library errors carry their own prefix.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

class ConvNetRunning : public ::testing::Test
{
protected:
    // Two inputs and two outputs with batch norm need 10 + 33 + 2 * 49 = 141 weights.
    const json config{{"channels", 4},        {"dilations", {1, 2, 4}}, {"batchnorm", true},
                      {"activation", "Tanh"}, {"in_channels", 2},       {"out_channels", 2}};
    const std::vector<float> weights = random_weights(static_cast<std::size_t>(weight_count(config)), 3);
    // 72 frames matches the total of every block split used below.
    const std::vector<std::vector<double>> signal = noise(2, 72, 4);
};

TEST_F(ConvNetRunning, BlockSplitsAndOversizedBlocksMatchOneBlock)
{
    auto reference = load(config, weights);
    reference->Reset(48000.0, 72);
    const auto whole = run(*reference, signal, {72}, 2);
    EXPECT_GT(std::abs(whole[0][10] - whole[1][10]), 1e-6) << "both head rows reach their own output";

    auto model = load(config, weights);
    // The splits are all single frames, uneven sizes ending in one block of the prepared 64, and
    // two halves; Reset before each one puts every split at the same start state.
    for (const auto& split : std::vector<std::vector<int>>{{1, 7, 64}, {36, 36}, std::vector<int>(72, 1)})
    {
        model->Reset(48000.0, 64);
        expect_near(run(*model, signal, split, 2), whole, 1e-5);
    }
    // Prepared for 16 frames while a 72-frame block arrives.
    model->Reset(48000.0, 16);
    expect_near(run(*model, signal, {72}, 2), whole, 1e-5); // longer than prepared: run in chunks
}

TEST_F(ConvNetRunning, ResetForgetsEarlierInput)
{
    auto fresh = load(config, weights);
    fresh->Reset(48000.0, 32);
    // Blocks of 32, 32 and 8 cover the 72-frame fixture signal.
    const auto expected = run(*fresh, signal, {32, 32, 8}, 2);

    auto used = load(config, weights);
    used->Reset(48000.0, 32);
    // 96 frames of other noise leave this model's history different from the fresh one's.
    run(*used, noise(2, 96, 5), {32, 32, 32}, 2);
    used->Reset(48000.0, 32);
    // Tolerance 0: after Reset the output must match the fresh model exactly.
    expect_near(run(*used, signal, {32, 32, 8}, 2), expected, 0.0);
}

TEST_F(ConvNetRunning, ProcessBeforeSizingWritesSilence)
{
    auto model = load(config, weights);
    // The output is prefilled with 7.0, so any frame left unwritten would show.
    std::vector<std::vector<double>> output(2, std::vector<double>(8, 7.0));
    std::vector<double*> in{const_cast<double*>(signal[0].data()), const_cast<double*>(signal[1].data())};
    std::vector<double*> out{output[0].data(), output[1].data()};
    // Reset was never called, so the model has no prepared size.
    model->process(in.data(), out.data(), 8);
    expect_near(output, std::vector<std::vector<double>>(2, std::vector<double>(8, 0.0)), 0.0);
}

TEST_F(ConvNetRunning, ProcessAllocatesNothingAfterReset)
{
    auto model = load(config, weights);
    model->Reset(48000.0, 64);
    // 200 frames, so the last call is longer than the prepared 64.
    const auto input = noise(2, 200, 6);
    std::vector<std::vector<double>> output(2, std::vector<double>(200));
    std::vector<double*> in{const_cast<double*>(input[0].data()), const_cast<double*>(input[1].data())};
    std::vector<double*> out{output[0].data(), output[1].data()};

    kez::test::AllocationCounter counter;
    for (int block = 0; block < 100; ++block) // enough blocks to wrap every history buffer
        model->process(in.data(), out.data(), 64);
    // After the full blocks come a 1-frame and a 13-frame block, sizes not used before.
    model->process(in.data(), out.data(), 1);
    model->process(in.data(), out.data(), 13);
    model->process(in.data(), out.data(), 200); // longer than prepared
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
}
} // namespace
