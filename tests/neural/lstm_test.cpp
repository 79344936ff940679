/*
 * Checks the LSTM model that neural::get_dsp builds from a model file against a scalar reference.
 * OneUnit holds a network with one unit and one input. It flattens that network into the weight
 * order the loader reads, then recomputes the expected output sample by sample from its stored
 * hidden and cell state, and the first test compares the two over several block sizes. Further
 * tests pin how many weights two layers consume, pass-through with no layers, prewarm length from
 * the recorded rate, configuration errors, zeroed surplus inputs and allocation-free processing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/loader.h"
#include "neural/lstm.h"
#include "tests/neural/model_file.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

namespace
{
using kez::test::processInBlocks;
using nlohmann::json;
using Signal = std::vector<double>;

// Wraps the config and weights in an LSTM model file recorded at `rate` (48 kHz unless given) and
// builds the model through the loader.
std::unique_ptr<neural::DSP> load(const json& config, const std::vector<float>& weights, const double rate = 48000.0)
{
    return neural::get_dsp(neural_test::model_file("LSTM", config, weights, rate));
}

// Logistic function in float, so the reference stays at the same float width as the weights it
// reads.
float sigmoid(const float x) { return 1.0f / (std::exp(-x) + 1.0f); }

// One unit, one input: weight rows (input, hidden) per gate, gate biases, initial h and c, head.
struct OneUnit
{
    // Gate roles follow expected(): gate 0 scales the tanh candidate, gate 1 scales the old cell,
    // gate 2 is the candidate and gate 3 scales tanh(cell); wx multiplies the sample and wh the
    // previous hidden value.
    float wx[4] = {0.5f, -0.3f, 0.8f, 0.2f};
    float wh[4] = {0.1f, 0.4f, -0.6f, 0.7f};
    float b[4] = {0.05f, 0.9f, -0.1f, 0.3f};
    float h = 0.25f;
    float c = -0.5f;
    float head_weight = 1.5f;
    float head_bias = -0.2f;

    // Flattens in loader order: for each gate the pair (input weight, hidden weight), a 4x2
    // row-major matrix, then the four biases, initial h, initial c, head weight and head bias, 16
    // floats in all.
    std::vector<float> weights() const
    {
        std::vector<float> w;
        for (int gate = 0; gate < 4; ++gate)
        {
            w.push_back(wx[gate]);
            w.push_back(wh[gate]);
        }
        w.insert(w.end(), std::begin(b), std::end(b));
        w.push_back(h);
        w.push_back(c);
        w.push_back(head_weight);
        w.push_back(head_bias);
        return w;
    }

    // Runs the cell from the stored h and c, carrying both across samples; each output is
    // head_weight * hidden + head_bias. For a first silent sample gate 1 is 0.4 * 0.25 + 0.9 =
    // 1.0, so sigmoid(1.0) of the stored cell -0.5 carries over.
    Signal expected(const Signal& input) const
    {
        float hidden = h;
        float cell = c;
        Signal out;
        for (const double sample : input)
        {
            const float x = static_cast<float>(sample);
            float gate[4];
            for (int g = 0; g < 4; ++g)
                gate[g] = wx[g] * x + wh[g] * hidden + b[g];
            cell = sigmoid(gate[1]) * cell + std::tanh(gate[2]) * sigmoid(gate[0]);
            hidden = std::tanh(cell) * sigmoid(gate[3]);
            out.push_back(head_weight * hidden + head_bias);
        }
        return out;
    }
};

const json oneUnitConfig{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 1}};

// Absolute tolerance 1e-6 per frame; a size mismatch returns from this helper before any indexing.
void expect_close(const Signal& actual, const Signal& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "frame " << i;
}

TEST(LSTM, OneUnitFollowsTheCellEquationsFromItsStoredState)
{
    const OneUnit unit;
    const Signal input{0.0, 0.0, 1.0, -0.5, 0.25, 0.0, 0.75};
    for (const int block : {1, 3, 7})
    {
        // A fresh model for each block size, so every run starts from the stored state rather than
        // from the previous run's state.
        const auto model = load(oneUnitConfig, unit.weights());
        expect_close(processInBlocks(*model, input, block), unit.expected(input));
    }
    // The stored state decides the first silent frame.
    OneUnit zeroState = unit;
    zeroState.h = 0.0f;
    zeroState.c = 0.0f;
    // Guards the test itself: the stored h and c really change the output, so a model that ignored
    // them would fail the comparisons above.
    EXPECT_NE(unit.expected({0.0})[0], zeroState.expected({0.0})[0]);

    const auto model = load(oneUnitConfig, unit.weights());
    // A zero-frame call with null buffers must neither touch memory nor advance the state: the
    // full run that follows still matches the reference from the stored state.
    double* none[] = {nullptr};
    model->process(none, none, 0);
    expect_close(processInBlocks(*model, input, 7), unit.expected(input));
}

TEST(LSTM, TwoLayersConsumeExactlyTheirWeights)
{
    const json config{{"num_layers", 2}, {"input_size", 1}, {"hidden_size", 2}};
    // Layer 1 takes 8x3 weights + 8 biases + 2 h + 2 c = 36, layer 2 takes 8x4 + 8 + 2 + 2 = 44,
    // and the head 2 + 1, so 83.
    std::vector<float> weights(83);
    for (std::size_t i = 0; i < weights.size(); ++i)
        weights[i] = 0.05f * static_cast<float>(static_cast<int>(i % 11) - 5);
    const Signal input{0.5, -0.25, 1.0, 0.0, 0.3};
    const Signal exact = processInBlocks(*load(config, weights), input, 5);

    auto surplus = weights;
    surplus.push_back(123.0f);
    // A trailing extra weight is ignored: the output equals the exact-size model bit for bit.
    EXPECT_EQ(processInBlocks(*load(config, surplus), input, 5), exact);

    // Changing the last weight (the head bias) shifts every output by the same amount.
    auto shifted = weights;
    shifted.back() += 1.0f;
    const Signal moved = processInBlocks(*load(config, shifted), input, 5);
    for (std::size_t i = 0; i < input.size(); ++i)
        EXPECT_NEAR(moved[i] - exact[i], 1.0, 1e-6);

    weights.pop_back();
    // One weight short is refused at load.
    EXPECT_THROW(load(config, weights), std::runtime_error);
}

TEST(LSTM, WithoutLayersPassesChannelsThrough)
{
    const json config{
        {"num_layers", 0}, {"input_size", 2}, {"hidden_size", 3}, {"in_channels", 2}, {"out_channels", 3}};
    // With no layers this config still needs 12 weights and refuses 11.
    EXPECT_THROW(load(config, std::vector<float>(11)), std::runtime_error);
    const auto model = load(config, std::vector<float>(12, 7.0f));
    std::vector<Signal> in{{1.0, 2.0}, {3.0, 4.0}};
    // Outputs are pre-filled with 9 to show that every frame is written. Although every weight is
    // 7, the two inputs are copied and the third output is zeroed.
    std::vector<Signal> out(3, Signal(2, 9.0));
    double* inPointers[] = {in[0].data(), in[1].data()};
    double* outPointers[] = {out[0].data(), out[1].data(), out[2].data()};
    model->process(inPointers, outPointers, 2);
    EXPECT_EQ(out, (std::vector<Signal>{{1.0, 2.0}, {3.0, 4.0}, {0.0, 0.0}}));
}

TEST(LSTM, PrewarmLastsHalfASecondOfTheExpectedRate)
{
    // Prewarm is half the recorded rate, truncated, with a floor of one: 5 Hz gives 2, 3 Hz gives
    // 1, and 1 Hz or a negative rate still give 1.
    const std::vector<std::pair<double, int>> cases{{48000.0, 24000}, {44100.0, 22050}, {5.0, 2},
                                                    {3.0, 1},         {1.0, 1},         {-1.0, 1}};
    for (const auto& [rate, samples] : cases)
        EXPECT_EQ(load(oneUnitConfig, OneUnit().weights(), rate)->GetPrewarmSamples(), samples) << rate;
}

TEST(LSTM, ConfigurationErrors)
{
    const auto weights = OneUnit().weights();
    struct Case
    {
        json config;
        std::string expected_prefix;
    };
    // Missing keys surface nlohmann's out_of_range 403 text and a string count its type_error 302.
    // hidden_size 100000 needs far more than the 16 weights given. Only the message prefix is
    // compared.
    const std::vector<Case> cases{
        {{{"input_size", 1}, {"hidden_size", 1}}, "[json.exception.out_of_range.403] key 'num_layers' not found"},
        {{{"num_layers", 1}, {"hidden_size", 1}}, "[json.exception.out_of_range.403] key 'input_size' not found"},
        {{{"num_layers", 1}, {"input_size", 1}}, "[json.exception.out_of_range.403] key 'hidden_size' not found"},
        {{{"num_layers", "1"}, {"input_size", 1}, {"hidden_size", 1}},
         "[json.exception.type_error.302] type must be number"},
        {{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 1}, {"out_channels", 0}},
         "Channel counts must be positive"},
        {{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 1}, {"in_channels", 2}},
         "LSTM: in_channels (2) exceeds input_size (1)"},
        {{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 0}},
         "LSTM: input_size and hidden_size must be positive"},
        {{{"num_layers", 1}, {"input_size", -1}, {"hidden_size", 1}},
         "LSTM: input_size and hidden_size must be positive"},
        {{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 100000}}, "LSTM: weight vector too short"},
    };
    for (const auto& c : cases)
    {
        // Stays "loaded" when nothing throws, so a config that should fail shows up as a prefix
        // mismatch.
        std::string message = "loaded";
        try
        {
            load(c.config, weights);
        }
        catch (const std::exception& e)
        {
            message = e.what();
        }
        EXPECT_EQ(message.substr(0, c.expected_prefix.size()), c.expected_prefix) << c.config.dump();
    }
}

TEST(LSTM, InputsBeyondTheChannelsStartAtZero)
{
    // Two inputs, one channel: the second input weight must meet a zero, never an unset value.
    const json config{{"num_layers", 1}, {"input_size", 2}, {"hidden_size", 1}};
    OneUnit unit;
    std::vector<float> weights;
    for (int gate = 0; gate < 4; ++gate)
        weights.insert(weights.end(), {unit.wx[gate], 1000.0f, unit.wh[gate]});
    const auto rest = unit.weights();
    // Skips the eight one-input gate weights and appends biases, h, c and head unchanged.
    weights.insert(weights.end(), rest.begin() + 8, rest.end());
    const Signal input{0.5, -1.0, 0.25};
    expect_close(processInBlocks(*load(config, weights), input, 3), unit.expected(input));
}

TEST(LSTM, ProcessAllocatesNothingAfterReset)
{
    const json config{{"num_layers", 2}, {"input_size", 1}, {"hidden_size", 16}};
    // 5000 weights exceed what two 16-unit layers need; the surplus is ignored, as shown above.
    const auto model = load(config, std::vector<float>(5000, 0.01f), 100.0);
    model->Reset(48000.0, 64);
    Signal in(64, 0.5);
    Signal out(64);
    double* inPointers[] = {in.data()};
    double* outPointers[] = {out.data()};
    // Created after Reset, so only the process call is counted; its 64 frames stay within the
    // block size given to Reset.
    const kez::test::AllocationCounter counter;
    model->process(inPointers, outPointers, 64);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
}
} // namespace
