/*
 * Tests for the Linear model, an FIR filter with optional bias loaded through get_dsp. It runs
 * either a direct convolution or a partitioned FFT with a direct head. Outputs are checked against
 * a plain double-precision convolution for many tap counts and block splits. Other cases pin the
 * FFT partition layout, closed-form filters, channel widening and narrowing, config and
 * weight-count errors, what Reset keeps, and that process does not allocate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/linear.h"
#include "neural/loader.h"
#include "tests/neural/model_file.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

namespace
{
using kez::test::processInBlocks;
using nlohmann::json;
using Signal = std::vector<double>;

std::unique_ptr<neural::DSP> load(const json& config, const std::vector<float>& weights)
{
    return neural::get_dsp(neural_test::model_file("Linear", config, weights));
}

// A reference cast, so it throws bad_cast if the model is not a Linear.
const neural::Linear& as_linear(const neural::DSP& model) { return dynamic_cast<const neural::Linear&>(model); }

// Tap j weights the input j frames back, and input before frame 0 counts as zero. E.g. taps {1, 2,
// 3, 4} on an impulse give 1, 2, 3, 4 plus the bias.
Signal reference(const std::vector<float>& taps, const double bias, const Signal& input)
{
    Signal out(input.size(), bias);
    for (std::size_t n = 0; n < input.size(); ++n)
        for (std::size_t j = 0; j < taps.size() && j <= n; ++j)
            out[n] += static_cast<double>(taps[j]) * input[n - j];
    return out;
}

std::vector<float> random_taps(const int count, const unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> taps(static_cast<std::size_t>(count));
    // Scaling by 1/sqrt(count) keeps the output magnitude similar across tap counts; max avoids
    // dividing by zero when count is 0.
    const float scale = 1.0f / std::sqrt(static_cast<float>(std::max(count, 1)));
    for (float& tap : taps)
        tap = uniform(generator) * scale;
    return taps;
}

Signal random_signal(const std::size_t length, const unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Signal signal(length);
    for (double& sample : signal)
        sample = static_cast<float>(uniform(generator));
    return signal;
}

void expect_close(const Signal& actual, const Signal& expected, const double tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    double worst = 0.0;
    std::size_t worstIndex = 0;
    // Only the worst deviation is kept, so a failure reports one frame instead of thousands.
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (std::abs(actual[i] - expected[i]) > worst)
        {
            worst = std::abs(actual[i] - expected[i]);
            worstIndex = i;
        }
    EXPECT_LE(worst, tolerance) << "at frame " << worstIndex;
}

TEST(Linear, EveryImplementationMatchesTheReferenceForAnyBlockSplit)
{
    constexpr float bias = 0.25f;
    // Tap counts fall on both sides of 256, the auto threshold, and of the 2048 and 8192
    // partition-size steps in the layout test.
    for (const int receptiveField : {100, 257, 1000, 2049, 8193})
    {
        auto weights = random_taps(receptiveField, static_cast<unsigned>(receptiveField));
        const auto taps = weights;
        weights.push_back(bias);
        // The input runs 2500 frames past the receptive field, well beyond the filter's warm-up.
        const Signal input = random_signal(static_cast<std::size_t>(receptiveField) + 2500, 7);
        const Signal expected = reference(taps, bias, input);
        // Each combination loads a fresh model, so no history carries between block sizes.
        for (const std::string implementation : {"direct", "auto", "partitioned_fft"})
            for (const int block : {1, 64, 1000})
            {
                SCOPED_TRACE(testing::Message()
                             << receptiveField << " taps, " << implementation << ", blocks of " << block);
                const auto model = load(
                    {{"receptive_field", receptiveField}, {"bias", true}, {"implementation", implementation}}, weights);
                // Auto chooses the partitioned FFT only above 256 taps.
                const bool expectFft =
                    implementation == "partitioned_fft" || (implementation == "auto" && receptiveField > 256);
                EXPECT_EQ(as_linear(*model).UsesPartitionedFft(), expectFft);
                // The 2e-5 tolerance covers float rounding against the double reference.
                expect_close(processInBlocks(*model, input, block), expected, 2e-5);
            }
    }
}

TEST(Linear, PartitionLayoutFollowsTheKernelLength)
{
    struct Case
    {
        int receptive_field;
        std::string implementation;
        int partition, direct_taps, partitions;
    };
    // Partition size is 256 up to 2048 taps, 512 up to 8192 and 1024 beyond. The direct head is
    // min(partition, taps), and partitions = ceil((taps - head) / partition). E.g. 2049 gives
    // (2049 - 512) / 512 = 3.002, so 4 partitions; 100 gives a 100-tap head and none.
    const std::vector<Case> cases{
        {100, "partitioned_fft", 256, 100, 0}, {257, "auto", 256, 256, 1},  {1000, "auto", 256, 256, 3},
        {2048, "auto", 256, 256, 7},           {2049, "auto", 512, 512, 4}, {8192, "auto", 512, 512, 15},
        {8193, "auto", 1024, 1024, 8},
    };
    for (const auto& c : cases)
    {
        const auto model =
            load({{"receptive_field", c.receptive_field}, {"bias", false}, {"implementation", c.implementation}},
                 std::vector<float>(static_cast<std::size_t>(c.receptive_field), 0.0f));
        const neural::LinearFFTState* const state = as_linear(*model).FftState();
        ASSERT_NE(state, nullptr) << c.receptive_field;
        EXPECT_EQ(state->PartitionSize(), c.partition) << c.receptive_field;
        EXPECT_EQ(state->DirectTapCount(), c.direct_taps) << c.receptive_field;
        EXPECT_EQ(state->PartitionCount(), c.partitions) << c.receptive_field;
    }
    // With no implementation key, 256 taps stay direct, in line with the auto threshold.
    const auto direct = load({{"receptive_field", 256}, {"bias", false}}, std::vector<float>(256, 0.0f));
    EXPECT_FALSE(as_linear(*direct).UsesPartitionedFft());
}

TEST(Linear, ClosedFormFilters)
{
    for (const std::string implementation : {"direct", "fft"})
    {
        SCOPED_TRACE(implementation);
        // Taps 1 to 4, then bias 0.5. Run in blocks of 2, an impulse gives each tap plus the bias,
        // then the bias alone.
        const auto fir = load({{"receptive_field", 4}, {"bias", true}, {"implementation", implementation}},
                              {1.0f, 2.0f, 3.0f, 4.0f, 0.5f});
        EXPECT_EQ(processInBlocks(*fir, {1.0, 0.0, 0.0, 0.0, 0.0, 0.0}, 2), (Signal{1.5, 2.5, 3.5, 4.5, 0.5, 0.5}));

        // With receptive field 0 the only weight is the bias, so the output ignores the input.
        const auto constant =
            load({{"receptive_field", 0}, {"bias", true}, {"implementation", implementation}}, {0.75f});
        EXPECT_EQ(processInBlocks(*constant, {1.0, -1.0, 3.0}, 3), (Signal{0.75, 0.75, 0.75}));

        // One input, three outputs: the first is filtered, the others silent.
        const auto widening = load({{"receptive_field", 2},
                                    {"bias", false},
                                    {"in_channels", 1},
                                    {"out_channels", 3},
                                    {"implementation", implementation}},
                                   {1.0f, -1.0f});
        Signal in{1.0, 3.0, 6.0};
        // Prefilled with 9, so the silent outputs must actually be written as zeros.
        std::vector<Signal> out(3, Signal(3, 9.0));
        double* inPointers[] = {in.data()};
        double* outPointers[] = {out[0].data(), out[1].data(), out[2].data()};
        widening->process(inPointers, outPointers, 3);
        // Output 0 is x[n] - x[n-1]: 1, 3 - 1, 6 - 3.
        EXPECT_EQ(out, (std::vector<Signal>{{1.0, 2.0, 3.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}}));

        // Three inputs, one output: only the first input is read.
        const auto narrowing = load({{"receptive_field", 1},
                                     {"bias", false},
                                     {"in_channels", 3},
                                     {"out_channels", 1},
                                     {"implementation", implementation}},
                                    {2.0f});
        std::vector<Signal> ins{{1.0, 2.0}, {50.0, 50.0}, {70.0, 70.0}};
        Signal single(2);
        double* manyIn[] = {ins[0].data(), ins[1].data(), ins[2].data()};
        double* oneOut[] = {single.data()};
        narrowing->process(manyIn, oneOut, 2);
        // Tap 2 on the first input gives 2 and 4; the 50s and 70s are never read.
        EXPECT_EQ(single, (Signal{2.0, 4.0}));
    }
}

// Loads and returns the exception text, or "loaded".
std::string failure_of(const json& config, const std::vector<float>& weights)
{
    try
    {
        load(config, weights);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "loaded";
}

TEST(Linear, ConfigurationAndWeightErrors)
{
    const std::string sizeMessage = "Params vector does not match expected size based on architecture parameters";
    const std::string unsupported = "Unsupported Linear implementation: ";
    const json two = {{"receptive_field", 4}, {"bias", true}, {"in_channels", 2}, {"out_channels", 2}};
    struct Case
    {
        json config;
        std::size_t weights;
        std::string expected_prefix;
    };
    // Two inputs and two outputs still take 5 weights (4 taps and a bias), so the weight count
    // does not grow with channels. The json library errors come from missing or mistyped keys.
    const std::vector<Case> cases{
        {two, 5, "loaded"},
        {two, 4, sizeMessage},
        {two, 6, sizeMessage},
        {{{"receptive_field", 4}, {"bias", false}}, 5, sizeMessage},
        {{{"bias", true}}, 1, "[json.exception.out_of_range.403] key 'receptive_field' not found"},
        {{{"receptive_field", 4}}, 4, "[json.exception.out_of_range.403] key 'bias' not found"},
        {{{"receptive_field", 4}, {"bias", 1}},
         4,
         "[json.exception.type_error.302] type must be boolean, but is number"},
        {{{"receptive_field", 4}, {"bias", false}, {"in_channels", nullptr}},
         4,
         "[json.exception.type_error.302] type must be number, but is null"},
        {{{"receptive_field", 4}, {"bias", false}, {"implementation", 3}},
         4,
         "[json.exception.type_error.302] type must be string, but is number"},
        {{{"receptive_field", 4}, {"bias", false}, {"out_channels", 0}}, 4, "Channel counts must be positive"},
        {{{"receptive_field", -3}, {"bias", false}}, 0, "Linear: receptive_field must not be negative"},
        {{{"receptive_field", 4}, {"bias", false}, {"implementation", "fast"}}, 4, unsupported + "fast"},
        {{{"receptive_field", 4}, {"bias", false}, {"implementation", "Fast"}}, 4, unsupported + "Fast"},
        {{{"receptive_field", 4},
          {"bias", false},
          {"implementation", "\xC3\x89"
                             "FFT"}},
         4,
         unsupported + "\xC3\x89"
                       "FFT"},
    };
    for (const auto& c : cases)
    {
        // Only the prefix is compared, so text after it may vary.
        const std::string message = failure_of(c.config, std::vector<float>(c.weights, 0.0f));
        EXPECT_EQ(message.substr(0, c.expected_prefix.size()), c.expected_prefix) << c.config.dump();
    }
    // All these spellings load, while "fast", "Fast" and the prefixed name above are rejected and
    // quoted back in the message.
    for (const char* name : {"Direct", "LEGACY", "old", "Auto", "Partitioned-FFT", "partitioned_fft", "FFT"})
        EXPECT_EQ(
            failure_of({{"receptive_field", 4}, {"bias", false}, {"implementation", name}}, std::vector<float>(4)),
            "loaded")
            << name;
}

TEST(Linear, ResetKeepsTheDirectHistoryButRestartsThePartitions)
{
    constexpr int receptiveField = 300;
    const auto taps = random_taps(receptiveField, 3);
    const Signal before = random_signal(1000, 11);
    // Silence after the reset, so the output is only the tail of the input seen before it.
    const Signal after(400, 0.0);
    Signal whole = before;
    whole.insert(whole.end(), after.begin(), after.end());

    for (const std::string implementation : {"direct", "partitioned_fft"})
    {
        SCOPED_TRACE(implementation);
        const auto model =
            load({{"receptive_field", receptiveField}, {"bias", false}, {"implementation", implementation}}, taps);
        // 1000 frames fill the history before Reset.
        processInBlocks(*model, before, 64);
        model->Reset(48000.0, 64);
        // The partitioned model keeps only what its direct head reads from the input history.
        const std::size_t kept = implementation == "direct" ? taps.size() : 256;
        // 300 taps split into a 256-tap direct head and one partition. After Reset only the head
        // taps still meet pre-reset input, so the reference keeps the first 256 taps; the direct
        // model keeps all 300.
        const std::vector<float> effective(taps.begin(), taps.begin() + static_cast<std::ptrdiff_t>(kept));
        // The reference runs over the whole signal, and only the frames after the first 1000 are
        // compared.
        const Signal expected = reference(effective, 0.0, whole);
        expect_close(processInBlocks(*model, after, 64),
                     Signal(expected.begin() + static_cast<std::ptrdiff_t>(before.size()), expected.end()), 2e-5);
    }
}

TEST(Linear, ProcessAllocatesNothingAfterReset)
{
    // Tap counts below and above 256.
    for (const int receptiveField : {200, 2049})
    {
        const auto model =
            load({{"receptive_field", receptiveField}, {"bias", true}}, random_taps(receptiveField + 1, 5));
        model->Reset(48000.0, 128);
        const Signal input = random_signal(128, 1);
        Signal in = input;
        Signal out(128);
        double* inPointers[] = {in.data()};
        double* outPointers[] = {out.data()};
        // Made after Reset and the input copies, so only heap traffic inside process is counted.
        const kez::test::AllocationCounter counter;
        for (int block = 0; block < 100; ++block)
            model->process(inPointers, outPointers, 128);
        EXPECT_EQ(counter.count(), 0u) << receptiveField;
        EXPECT_EQ(counter.deallocations(), 0u) << receptiveField;
    }
}
} // namespace
