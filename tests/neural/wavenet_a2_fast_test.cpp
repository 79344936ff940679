/*
 * Checks the fixed-shape fast WaveNet against hand-built weight streams and against a
 * double-precision, per-sample model of the same network. StreamLayout turns the documented stream
 * order into indices, and both reference_output and random_weights read through it. Each test
 * builds a model with make_model or fresh_model and feeds it through run_in_blocks. Probes whose
 * weights are almost all zero pin single paths, taps and stream positions. Random weights compare
 * whole outputs across block cuttings, prewarm, resizing, in-place calls and the general WaveNet.
 */
#include "neural/wavenet_a2_fast.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/neural/wavenet_test_support.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

namespace
{
using neural::wavenet::a2_fast::A2FastConfig;
using neural::wavenet::a2_fast::kDilations;
using neural::wavenet::a2_fast::kKernelSizes;
using neural::wavenet::a2_fast::kNumLayers;

// Head convolution length; head tap 15 reads the current frame and head tap 0 reads the frame 15
// back.
constexpr int kHeadTaps = 16;
// Delay of the longest path, the sum of (kernel - 1) x dilation over all layers plus the head's 15
// frames. LongestPathSpansTheReceptiveField checks that sum, and the fast model must report it as
// its prewarm count.
constexpr int kReceptiveField = 6346;

// Positions of every weight in the stream, worked out from the documented order alone.
struct StreamLayout
{
    // Stream order: n rechannel weights first. Each layer then has kernel·n·n convolution weights,
    // n convolution biases, n mixin weights, n·n 1x1 weights and n 1x1 biases. The stream ends
    // with 16·n head weights, the head bias and the head scale.
    explicit StreamLayout(const int channels) : n(channels)
    {
        std::size_t position = static_cast<std::size_t>(n);
        for (int l = 0; l < kNumLayers; ++l)
        {
            layer_starts.push_back(position);
            // For n = 3 and kernel 6 a layer takes 6·9 + 3·3 + 9 = 72 weights.
            position += static_cast<std::size_t>(kernel(l) * n * n + 3 * n + n * n);
        }
        head_start = position;
    }

    static int kernel(const int l) { return kKernelSizes[static_cast<std::size_t>(l)]; }
    static int dilation(const int l) { return kDilations[static_cast<std::size_t>(l)]; }

    // The rechannel weights open the stream at position 0, one per residual channel.
    std::size_t rechannel(const int c) const { return static_cast<std::size_t>(c); }
    std::size_t conv(const int l, const int out, const int in, const int tap) const
    {
        // Convolution weights run by output channel, then input channel, with the tap innermost;
        // tap kernel-1 is the one applied to the current frame.
        return layer_starts[static_cast<std::size_t>(l)] + static_cast<std::size_t>((out * n + in) * kernel(l) + tap);
    }
    // Each later field is chained from the first index of the field before it: conv_bias follows
    // the last convolution weight, mixin follows the n biases, and so on down to the 1x1 biases.
    std::size_t conv_bias(const int l, const int c) const { return conv(l, 0, 0, 0) + kernel(l) * n * n + c; }
    std::size_t mixin(const int l, const int c) const { return conv_bias(l, 0) + n + c; }
    std::size_t layer1x1(const int l, const int out, const int in) const { return mixin(l, 0) + n + out * n + in; }
    std::size_t layer1x1_bias(const int l, const int c) const { return layer1x1(l, 0, 0) + n * n + c; }
    // Head weights run by input channel with the tap innermost.
    std::size_t head(const int in, const int tap) const { return head_start + in * kHeadTaps + tap; }
    std::size_t head_bias() const { return head_start + kHeadTaps * n; }
    std::size_t head_scale() const { return head_bias() + 1; }
    // One past the head scale, which is the whole stream length: 12146 for 8 channels and 1871 for
    // 3, as WeightCountsAndErrors expects.
    std::size_t size() const { return head_scale() + 1; }

    int n;
    std::vector<std::size_t> layer_starts;
    std::size_t head_start = 0;
};

// The network written per sample in double precision, straight from its defining formula.
std::vector<double> reference_output(const std::vector<float>& weights, const int n, const std::vector<double>& input)
{
    const StreamLayout at(n);
    // Weights are widened to double on every read, so all arithmetic after loading is in double
    // precision.
    const auto w = [&](const std::size_t index) { return static_cast<double>(weights[index]); };
    const int frames = static_cast<int>(input.size());
    // x[l] holds layer l's input for every frame so far; s the sum of activations.
    std::vector<std::vector<double>> x(kNumLayers + 1, std::vector<double>(static_cast<std::size_t>(frames * n)));
    // s[frame·n + c] sums channel c's activations over all layers; the head convolves it over
    // time.
    std::vector<double> s(static_cast<std::size_t>(frames * n), 0.0);
    std::vector<double> output(input.size());
    for (int tau = 0; tau < frames; ++tau)
    {
        // The input is rounded through float before use, so the reference starts from
        // single-precision sample values.
        const double u = static_cast<double>(static_cast<float>(input[static_cast<std::size_t>(tau)]));
        for (int c = 0; c < n; ++c)
            x[0][static_cast<std::size_t>(tau * n + c)] = w(at.rechannel(c)) * u;
        for (int l = 0; l < kNumLayers; ++l)
        {
            const int k = StreamLayout::kernel(l);
            const int d = StreamLayout::dilation(l);
            std::vector<double> a(static_cast<std::size_t>(n));
            for (int o = 0; o < n; ++o)
            {
                // Each channel's pre-activation starts from its convolution bias plus the raw
                // input through the layer's mixin weight.
                double z = w(at.conv_bias(l, o)) + w(at.mixin(l, o)) * u;
                for (int t = 0; t < k; ++t)
                {
                    // Tap t looks back (k - 1 - t) dilations: with k = 6 and d = 17, tap 1 reads
                    // 68 frames back and tap 5 reads the current frame.
                    const int past = tau - (k - 1 - t) * d;
                    // Frames before the start count as zero history, which matches a model reset
                    // with prewarm off.
                    if (past < 0)
                        continue;
                    for (int i = 0; i < n; ++i)
                        z += w(at.conv(l, o, i, t)) *
                             x[static_cast<std::size_t>(l)][static_cast<std::size_t>(past * n + i)];
                }
                // Leaky ReLU with slope 0.01, so z = -1 gives -0.01.
                a[static_cast<std::size_t>(o)] = z >= 0.0 ? z : 0.01 * z;
                s[static_cast<std::size_t>(tau * n + o)] += a[static_cast<std::size_t>(o)];
            }
            for (int o = 0; o < n; ++o)
            {
                // The residual carries the layer input forward unchanged, adds the 1x1 mix of this
                // layer's activations and its bias, and the result becomes the next layer's input.
                double next =
                    x[static_cast<std::size_t>(l)][static_cast<std::size_t>(tau * n + o)] + w(at.layer1x1_bias(l, o));
                for (int i = 0; i < n; ++i)
                    next += w(at.layer1x1(l, o, i)) * a[static_cast<std::size_t>(i)];
                x[static_cast<std::size_t>(l + 1)][static_cast<std::size_t>(tau * n + o)] = next;
            }
        }
        double y = w(at.head_bias());
        for (int t = 0; t < kHeadTaps; ++t)
        {
            // Head tap t reads 15 - t frames back.
            const int past = tau - (kHeadTaps - 1) + t;
            if (past < 0)
                continue;
            for (int i = 0; i < n; ++i)
                y += w(at.head(i, t)) * s[static_cast<std::size_t>(past * n + i)];
        }
        // The head scale multiplies the whole head sum, bias included.
        output[static_cast<std::size_t>(tau)] = w(at.head_scale()) * y;
    }
    return output;
}

// Fills every weight with uniform values in [-0.1, 0.1) from a seeded mt19937, so a given seed
// repeats the same stream.
std::vector<float> random_weights(const int n, const unsigned seed)
{
    const StreamLayout at(n);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
    std::vector<float> weights(at.size());
    for (float& value : weights)
        value = 0.1f * spread(generator);
    // Convolution gains scaled by their fan-in keep the 23-layer stack in a sensible range.
    for (int l = 0; l < kNumLayers; ++l)
        for (int o = 0; o < n; ++o)
            for (int i = 0; i < n; ++i)
                for (int t = 0; t < StreamLayout::kernel(l); ++t)
                    weights[at.conv(l, o, i, t)] = spread(generator) / std::sqrt(float(n * StreamLayout::kernel(l)));
    // The head scale is fixed at 0.7 instead of a small random value, so the output is not shrunk
    // toward zero.
    weights[at.head_scale()] = 0.7f;
    return weights;
}

std::vector<double> random_signal(const int frames, const unsigned seed)
{
    // Draws noise between -0.8 and 0.8, seeded by the caller.
    return kez::test::uniformNoise(static_cast<std::size_t>(frames), seed, -0.8, 0.8);
}

std::unique_ptr<neural::DSP> make_model(const int n, std::vector<float> weights)
{
    A2FastConfig config(n);
    // Builds at 48 kHz, the rate that GetExpectedSampleRate is checked against.
    return config.create(std::move(weights), 48000.0);
}

// Runs the signal through the model in blocks of `block` frames (the last one may be shorter).
std::vector<double> run_in_blocks(neural::DSP& model, const std::vector<double>& input, const int block)
{
    std::vector<double> output(input.size());
    // Each chunk is copied into a separate input buffer so the model never reads the array it
    // writes; EmptyBlockChangesNothingAndInPlaceMatchesSeparateArrays covers the in-place case on
    // its own.
    std::vector<double> in(static_cast<std::size_t>(block));
    for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t>(block))
    {
        // The last chunk may be short: 2600 frames in blocks of 64 end with a chunk of 40.
        const std::size_t length = std::min(input.size() - start, static_cast<std::size_t>(block));
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(start), length, in.begin());
        double* in_channels[] = {in.data()};
        // The output pointer is offset into the result, so the model writes each chunk straight
        // into its place.
        double* out_channels[] = {output.data() + start};
        model.process(in_channels, out_channels, static_cast<int>(length));
    }
    return output;
}

std::unique_ptr<neural::DSP> fresh_model(const int n, const std::vector<float>& weights, const int max_block)
{
    auto model = make_model(n, weights);
    // Prewarm is switched off before Reset, so the reset leaves the zero history that
    // reference_output and the delay probes assume.
    model->SetPrewarmOnReset(false);
    model->Reset(48000.0, max_block);
    return model;
}

double max_abs(const std::vector<double>& values)
{
    // Starts at 0, so an empty vector gives 0.
    double largest = 0.0;
    for (const double v : values)
        largest = std::max(largest, std::abs(v));
    return largest;
}

TEST(A2FastModel, WeightCountsAndErrors)
{
    struct Case
    {
        int channels;
        int weight_count;
        const char* error; // nullptr: builds
    };
    // One weight fewer than the layout size reports exhaustion, and one more reports the surplus
    // count (1881 = 1871 + 10). Channel count 4 is refused even with no weights, so the channel
    // check comes before any reading of the stream.
    const Case cases[] = {
        {8, 12146, nullptr},
        {3, 1871, nullptr},
        {8, 12145, "A2FastModel: weight stream exhausted"},
        {3, 1870, "A2FastModel: weight stream exhausted"},
        {8, 0, "A2FastModel: weight stream exhausted"},
        {8, 12147, "A2FastModel: weight stream has 1 trailing bytes"},
        {3, 1881, "A2FastModel: weight stream has 10 trailing bytes"},
        {4, 0, "A2FastConfig: unsupported channel count 4"},
        {4, 1500, "A2FastConfig: unsupported channel count 4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.weight_count) + " weights");
        // All-zero weights suffice, because only the stream length and the channel count decide
        // whether construction succeeds.
        const std::vector<float> weights(static_cast<std::size_t>(c.weight_count), 0.0f);
        if (c.error == nullptr)
        {
            const auto model = make_model(c.channels, weights);
            // A built model reports the receptive field as its prewarm count, with one channel in
            // and one out.
            EXPECT_EQ(model->GetPrewarmSamples(), kReceptiveField);
            EXPECT_EQ(model->GetNumInputChannels(), 1);
            EXPECT_EQ(model->GetNumOutputChannels(), 1);
            EXPECT_EQ(model->GetExpectedSampleRate(), 48000.0);
            continue;
        }
        try
        {
            make_model(c.channels, weights);
            // Reached only if construction did not throw.
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(A2FastModel, HeadBiasAndScaleAreTheLastTwoWeights)
{
    for (const int n : {3, 8})
    {
        const StreamLayout at(n);
        // With every other weight zero, every activation and head sum is zero. Each output frame
        // is then exactly scale x bias = -3 x 0.5 = -1.5, whatever the input.
        std::vector<float> weights(at.size(), 0.0f);
        weights[at.head_bias()] = 0.5f;
        weights[at.head_scale()] = -3.0f;
        const auto model = fresh_model(n, weights, 16);
        const auto output = run_in_blocks(*model, random_signal(40, 1), 16);
        for (const double y : output)
            EXPECT_EQ(y, -1.5) << n << " channels";
    }
}

// One non-zero path through the network: an impulse comes out as a single spike whose delay and
// height pin a kernel size, a dilation and the stream position of each weight on the path.
TEST(A2FastModel, DelayProbesPinTapsDilationsAndWeightOrder)
{
    struct Probe
    {
        const char* what;
        int layer;
        int tap;      // -1: the path goes through the input mixin instead of the convolution
        int in;       // residual channel the rechannel feeds, read by the convolution tap
        int out;      // channel the layer writes, read by the head
        int head_tap; // 15 reads the current frame
        float gain;   // of the path's convolution (or mixin) weight; negative shows the leaky slope
        int delay;
        double height;
    };
    // A spike lands at (k - 1 - tap) x dilation + (15 - head_tap) frames: layer 15, tap 2, kernel
    // 15 and dilation 13 give 12 x 13 = 156, and head tap 9 adds 6. With all biases and 1x1
    // weights zero, the rechannel impulse rides the residual unchanged into every layer.
    const Probe probes[] = {
        {"newest tap of layer 0", 0, 5, 0, 0, 15, 1.0f, 0, 1.0},
        {"oldest tap of layer 0", 0, 0, 0, 0, 15, 1.0f, 5, 1.0},
        {"second tap of layer 3", 3, 1, 0, 0, 15, 2.0f, 4 * 17, 2.0},
        {"oldest tap of layer 6, dilation 239", 6, 0, 0, 0, 15, 1.0f, 5 * 239, 1.0},
        {"oldest tap of layer 14, kernel 15", 14, 0, 0, 0, 15, 1.0f, 14, 1.0},
        {"tap 2 of layer 15, kernel 15 dilation 13", 15, 2, 0, 0, 15, 1.0f, 12 * 13, 1.0},
        {"oldest tap of layer 22", 22, 0, 0, 0, 15, 1.0f, 5 * 239, 1.0},
        {"from channel 1 to channel 0", 9, 4, 1, 0, 15, 1.0f, 7, 1.0},
        {"from channel 0 to channel 2", 12, 3, 0, 2, 15, 1.0f, 2 * 101, 1.0},
        {"oldest head tap", 0, 5, 0, 0, 0, 1.0f, 15, 1.0},
        {"head tap 9 on channel 2", 0, 5, 2, 2, 9, 1.0f, 6, 1.0},
        {"negative sum scaled by the leaky slope", 1, 0, 0, 0, 15, -1.0f, 15, -0.01},
        {"input mixin of layer 5", 5, -1, 0, 1, 12, 1.0f, 3, 1.0},
    };
    // Longer than the largest probe delay, 5 x 239 = 1195 frames.
    constexpr int kFrames = 1300;
    for (const int n : {3, 8})
        for (const Probe& p : probes)
        {
            SCOPED_TRACE(std::string(p.what) + ", " + std::to_string(n) + " channels");
            const StreamLayout at(n);
            std::vector<float> weights(at.size(), 0.0f);
            weights[at.rechannel(p.in)] = 1.0f;
            // A mixin probe needs no convolution weight: the current input frame enters the
            // pre-activation directly, at delay zero before the head.
            if (p.tap >= 0)
                weights[at.conv(p.layer, p.out, p.in, p.tap)] = p.gain;
            else
                weights[at.mixin(p.layer, p.out)] = p.gain;
            weights[at.head(p.out, p.head_tap)] = 1.0f;
            weights[at.head_scale()] = 1.0f;

            std::vector<double> input(kFrames, 0.0);
            input[0] = 1.0;
            const auto model = fresh_model(n, weights, 64);
            const auto output = run_in_blocks(*model, input, 64);
            for (int frame = 0; frame < kFrames; ++frame)
            {
                // Every other frame must stay zero, which catches a weight read from the wrong
                // stream position.
                const double expected = frame == p.delay ? p.height : 0.0;
                ASSERT_NEAR(output[static_cast<std::size_t>(frame)], expected, 1e-7) << "frame " << frame;
            }
        }
}

// Random weights, random input and every kind of block cutting, against the double-precision
// formula. 2600 frames wrap every ring, the 2048-frame ring of the widest layers included.
TEST(A2FastModel, MatchesReferenceForEveryBlockCutting)
{
    constexpr int kMaxBlock = 100;
    const auto input = random_signal(2600, 7);
    for (const int n : {3, 8})
    {
        const auto weights = random_weights(n, 11 + static_cast<unsigned>(n));
        const auto expected = reference_output(weights, n, input);
        // The tolerance scales with the largest reference output and never drops below 2e-5.
        const double tolerance = 2e-5 * std::max(1.0, max_abs(expected));
        for (const int block : {1, 3, 4, 64, kMaxBlock})
        {
            SCOPED_TRACE(std::to_string(n) + " channels, blocks of " + std::to_string(block));
            // Every cutting uses a fresh model reset for the largest block, so blocks smaller than
            // the reset size are exercised too.
            const auto model = fresh_model(n, weights, kMaxBlock);
            const auto output = run_in_blocks(*model, input, block);
            for (std::size_t frame = 0; frame < input.size(); ++frame)
                ASSERT_NEAR(output[frame], expected[frame], tolerance) << "frame " << frame;
        }
    }
}

// Every layer's oldest tap and its 1x1 pass channel 0 on, so the longest path of the network
// carries the impulse: the last non-zero output is exactly the receptive field behind it.
TEST(A2FastModel, LongestPathSpansTheReceptiveField)
{
    for (const int n : {3, 8})
    {
        SCOPED_TRACE(std::to_string(n) + " channels");
        const StreamLayout at(n);
        std::vector<float> weights(at.size(), 0.0f);
        weights.at(at.rechannel(0)) = 1.0f;
        for (int l = 0; l < kNumLayers; ++l)
        {
            // Tap 0 is each layer's oldest tap, and the 1x1 weight adds the activation back into
            // residual channel 0, so the impulse can chain through every layer's full span.
            weights[at.conv(l, 0, 0, 0)] = 1.0f;
            weights[at.layer1x1(l, 0, 0)] = 1.0f;
        }
        // Head tap 0 adds the head's 15 frames of delay.
        weights[at.head(0, 0)] = 1.0f;
        weights[at.head_scale()] = 1.0f;
        // Runs 300 frames past the receptive field to check that the output stays at zero
        // afterwards.
        std::vector<double> input(kReceptiveField + 300, 0.0);
        input[0] = 1.0;
        const auto output = run_in_blocks(*fresh_model(n, weights, 128), input, 128);
        // All path weights are positive, so nothing cancels and the leaky slope never applies; the
        // frame at the full delay must be non-zero.
        EXPECT_NE(output[kReceptiveField], 0.0);
        for (std::size_t frame = kReceptiveField + 1; frame < output.size(); ++frame)
            ASSERT_EQ(output[frame], 0.0) << "frame " << frame;
    }
}

// After a prewarmed reset silence gives a constant, and an impulse disturbs nothing outside the
// receptive field that follows it.
TEST(A2FastModel, PrewarmSettlesAndHistoryEndsWithTheReceptiveField)
{
    for (const int n : {3, 8})
    {
        SCOPED_TRACE(std::to_string(n) + " channels");
        auto model = make_model(n, random_weights(n, 3));
        // Unlike fresh_model, prewarm is not switched off before this Reset.
        model->Reset(48000.0, 128);
        constexpr std::size_t kImpulseAt = 1000;
        std::vector<double> input(kImpulseAt + kReceptiveField + 600, 0.0);
        input[kImpulseAt] = 0.9;
        const auto output = run_in_blocks(*model, input, 128);
        // Frame 0 gives the settled value. Every frame before the impulse, and every frame more
        // than kReceptiveField after it, must equal that value exactly.
        const double settled = output[0];
        // The impulse must show in its own frame, through the newest convolution taps and head tap
        // 15.
        EXPECT_NE(output[kImpulseAt], settled);
        for (std::size_t frame = 0; frame < output.size(); ++frame)
        {
            const bool reachable = frame >= kImpulseAt && frame <= kImpulseAt + kReceptiveField;
            ASSERT_TRUE(reachable || output[frame] == settled) << "frame " << frame;
        }
    }
}

TEST(A2FastModel, OversizedBlockResizesAndStartsFromClearedHistory)
{
    const auto weights = random_weights(8, 5);
    auto model = make_model(8, weights);
    model->Reset(48000.0, 32);
    // 300 frames of history that the resize must discard.
    run_in_blocks(*model, random_signal(300, 2), 32);

    const auto block = random_signal(33, 9);
    // A 33-frame block exceeds the reset size of 32. The model grows to 33 and must then match a
    // fresh model bit for bit, so no earlier history may survive.
    const auto resized = run_in_blocks(*model, block, 33);
    EXPECT_EQ(model->GetMaxBlockSize(), 33);
    const auto fresh = run_in_blocks(*fresh_model(8, weights, 33), block, 33);
    EXPECT_EQ(resized, fresh);
}

TEST(A2FastModel, EmptyBlockChangesNothingAndInPlaceMatchesSeparateArrays)
{
    const auto weights = random_weights(8, 6);
    const auto input = random_signal(200, 4);
    const auto expected = run_in_blocks(*fresh_model(8, weights, 50), input, 50);

    const auto model = fresh_model(8, weights, 50);
    std::vector<double> in_place = input;
    for (std::size_t start = 0; start < in_place.size(); start += 50)
    {
        // Input and output point at the same array, so each block is processed in place.
        double* channels[] = {in_place.data() + start};
        // Zero and negative frame counts must leave the state untouched; only the 50-frame call
        // advances the model.
        model->process(channels, channels, 0);
        model->process(channels, channels, -3);
        model->process(channels, channels, 50);
    }
    // The in-place run must equal run_in_blocks exactly, although run_in_blocks feeds a separate
    // input copy.
    EXPECT_EQ(in_place, expected);
}

TEST(A2FastModel, RefusesNegativeAndOverflowingBufferSizes)
{
    for (const int size : {-1, -4096, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 1 << 27})
    {
        SCOPED_TRACE(size);
        // A new model for each size, so one refusal cannot affect the next.
        auto model = make_model(8, random_weights(8, 1));
        model->Reset(48000.0, 64);
        EXPECT_THROW(model->SetMaxBufferSize(size), std::runtime_error);
        // A refused size leaves the block size set by Reset in place.
        EXPECT_EQ(model->GetMaxBlockSize(), 64);
    }
}

TEST(A2FastModel, ProcessAllocatesNothingAfterReset)
{
    for (const int n : {3, 8})
    {
        auto model = make_model(n, random_weights(n, 2));
        // Reset uses the largest block processed below; every call then handles at most 256
        // frames.
        model->Reset(48000.0, 256);
        std::vector<double> buffer = random_signal(256, 3);
        double* channels[] = {buffer.data()};
        // Counting starts only after Reset, so whatever Reset allocates is excluded.
        kez::test::AllocationCounter counter;
        for (const int frames : {256, 1, 3, 100, 256})
            model->process(channels, channels, frames);
        EXPECT_EQ(counter.count(), 0u) << n << " channels";
        EXPECT_EQ(counter.deallocations(), 0u) << n << " channels";
    }
}
// One model file serves both implementations: the general WaveNet built from the same configuration
// and weights computes the same function, prewarmed or not, in any block cutting.
TEST(A2FastModel, AgreesWithTheGeneralWaveNet)
{
    const auto input = random_signal(2600, 21);
    for (const int n : {3, 8})
    {
        const auto weights = random_weights(n, 31 + static_cast<unsigned>(n));
        // The general model reads the same stream through the factory configuration of the same
        // channel count.
        const auto config = wavenet_test::factory_config(n);
        const struct
        {
            bool prewarm;
            int block;
        } runs[] = {{false, 1}, {false, 37}, {true, 128}};
        for (const auto& run : runs)
        {
            SCOPED_TRACE(std::to_string(n) + " channels, blocks of " + std::to_string(run.block) +
                         (run.prewarm ? ", prewarmed" : ""));
            auto fast = make_model(n, weights);
            auto general = wavenet_test::build_general(config, weights);
            for (neural::DSP* model : {fast.get(), general.get()})
            {
                model->SetPrewarmOnReset(run.prewarm);
                // Both models get the same prewarm setting and a reset of 128, even when the
                // blocks are 1 or 37 frames.
                model->Reset(48000.0, 128);
            }
            const auto expected = run_in_blocks(*general, input, run.block);
            const auto output = run_in_blocks(*fast, input, run.block);
            const double tolerance = 2e-5 * std::max(1.0, max_abs(expected));
            for (std::size_t frame = 0; frame < input.size(); ++frame)
                ASSERT_NEAR(output[frame], expected[frame], tolerance) << "frame " << frame;
        }
    }
}
} // namespace
