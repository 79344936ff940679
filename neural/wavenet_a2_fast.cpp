#include "neural/wavenet_a2_fast.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include <Eigen/Core>

namespace neural
{
namespace wavenet
{
namespace a2_fast
{
namespace
{
constexpr int kHeadTaps = 16;
constexpr float kLeakySlope = 0.01f;
// Ring positions and float indices are ints; this bound keeps (capacity + block) x 8 below 2^31.
constexpr long long kLargestRing = 1LL << 26;

using FloatBuffer = std::vector<float, Eigen::aligned_allocator<float>>;

int ring_capacity(const long long needed, const int block_size)
{
    if (needed > kLargestRing)
        throw std::runtime_error("A2FastModel: buffer size " + std::to_string(block_size) + " is too large");
    int capacity = 1;
    while (capacity < needed)
        capacity *= 2;
    return capacity;
}

void zero(FloatBuffer& buffer, const std::size_t size) { buffer.assign(size, 0.0f); }

class WeightReader
{
public:
    explicit WeightReader(const std::vector<float>& weights) : next(weights.begin()), end(weights.end()) {}

    float take()
    {
        if (next == end)
            throw std::runtime_error("A2FastModel: weight stream exhausted");
        return *next++;
    }

    std::ptrdiff_t remaining() const { return end - next; }

private:
    std::vector<float>::const_iterator next;
    std::vector<float>::const_iterator end;
};

// Eight floats in one register: one frame of the 8-channel model. Below AVX the compiler splits it
// in two; every function that passes it is internal, so the calling convention does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Vec8 __attribute__((vector_size(32)));

inline Vec8 load8(const float* source)
{
    Vec8 value;
    std::memcpy(&value, source, sizeof value);
    return value;
}

inline void store8(float* destination, const Vec8 value) { std::memcpy(destination, &value, sizeof value); }

inline Vec8 leaky_relu(const Vec8 z) { return z >= 0.0f ? z : z * kLeakySlope; }

inline float leaky_relu(const float z) { return z >= 0.0f ? z : z * kLeakySlope; }

inline float horizontal_sum(const Vec8 v) { return ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7])); }

// Weights of one layer, viewed by the kernels.
template <int N>
struct LayerWeights
{
    const float* conv;     // K matrices of N x N, column-major
    const float* bias;     // N
    const float* mixin;    // N
    const float* layer1x1; // N x N, column-major
    const float* layer1x1_bias;
};

// Buffers of one block, viewed by the kernels; all frame-major with N floats per frame.
struct BlockBuffers
{
    const float* input;       // one float per frame
    const float* layer_input; // the newest run of the layer's ring
    float* next_input;        // the next layer's ring at its write position; null for the last layer
    float* head_input;        // the running sum of activations
    float* activation;        // this layer's activation output
};

#define KEZ_ALWAYS_INLINE inline __attribute__((always_inline))

// acc[f] += column x (element 0 of frame f of x), for the T frames of a tile.
template <int T, std::size_t... F>
KEZ_ALWAYS_INLINE void multiply_add_frames(Vec8 (&acc)[T], const Vec8 column, const float* x, std::index_sequence<F...>)
{
    ((acc[F] += column * x[8 * F]), ...);
}

// acc[f] += W x (frame f of x) for a column-major 8 x 8 matrix W.
template <int T, std::size_t... I>
KEZ_ALWAYS_INLINE void matrix_times_frames(Vec8 (&acc)[T], const float* w, const float* x, std::index_sequence<I...>)
{
    (multiply_add_frames<T>(acc, load8(w + 8 * I), x + I, std::make_index_sequence<T>{}), ...);
}

// One tile of T frames of an 8-channel layer. The T accumulators stay in registers across all
// K x 8 multiply-adds of the convolution, which loads one weight column per T products.
template <int K, int T>
KEZ_ALWAYS_INLINE void layer8_tile(const LayerWeights<8>& weights, const float* const (&taps)[K],
                                   const BlockBuffers& block, const int frame)
{
    constexpr auto kColumns = std::make_index_sequence<8>{};
    Vec8 acc[T];
    const Vec8 bias = load8(weights.bias);
    const Vec8 mixin = load8(weights.mixin);
    for (int f = 0; f < T; ++f)
        acc[f] = bias + mixin * block.input[frame + f];
    for (int t = 0; t < K; ++t)
        matrix_times_frames<T>(acc, weights.conv + 64 * t, taps[t] + 8 * frame, kColumns);

    float* const activation = block.activation + 8 * frame;
    float* const head = block.head_input + 8 * frame;
    for (int f = 0; f < T; ++f)
    {
        const Vec8 a = leaky_relu(acc[f]);
        store8(activation + 8 * f, a);
        store8(head + 8 * f, load8(head + 8 * f) + a);
    }
    if (block.next_input == nullptr)
        return;

    // The residual sum goes straight into the next layer's ring.
    const float* const residual = block.layer_input + 8 * frame;
    float* const next = block.next_input + 8 * frame;
    const Vec8 beta = load8(weights.layer1x1_bias);
    for (int f = 0; f < T; ++f)
        acc[f] = load8(residual + 8 * f) + beta;
    matrix_times_frames<T>(acc, weights.layer1x1, activation, kColumns);
    for (int f = 0; f < T; ++f)
        store8(next + 8 * f, acc[f]);
}

template <int K>
void layer8(const LayerWeights<8>& weights, const float* const (&taps)[K], const BlockBuffers& block,
            const int num_frames)
{
    // Eight accumulators (8 x 4 cycles of multiply-add latency at two per cycle) hide the latency
    // and leave registers for the column and the broadcast, so nothing spills.
    constexpr int kWideTile = 8;
    int frame = 0;
    for (; frame + kWideTile <= num_frames; frame += kWideTile)
        layer8_tile<K, kWideTile>(weights, taps, block, frame);
    for (; frame + 4 <= num_frames; frame += 4)
        layer8_tile<K, 4>(weights, taps, block, frame);
    for (; frame < num_frames; ++frame)
        layer8_tile<K, 1>(weights, taps, block, frame);
}

// Any channel count, one frame at a time.
template <int N, int K>
void layer_generic(const LayerWeights<N>& weights, const float* const (&taps)[K], const BlockBuffers& block,
                   const int num_frames)
{
    for (int frame = 0; frame < num_frames; ++frame)
    {
        float z[N];
        for (int o = 0; o < N; ++o)
            z[o] = weights.bias[o] + weights.mixin[o] * block.input[frame];
        for (int t = 0; t < K; ++t)
        {
            const float* x = taps[t] + N * frame;
            const float* w = weights.conv + N * N * t;
            for (int i = 0; i < N; ++i)
                for (int o = 0; o < N; ++o)
                    z[o] += w[N * i + o] * x[i];
        }
        float* const a = block.activation + N * frame;
        for (int o = 0; o < N; ++o)
        {
            a[o] = leaky_relu(z[o]);
            block.head_input[N * frame + o] += a[o];
        }
        if (block.next_input == nullptr)
            continue;
        const float* const residual = block.layer_input + N * frame;
        for (int o = 0; o < N; ++o)
        {
            float sum = residual[o] + weights.layer1x1_bias[o];
            for (int i = 0; i < N; ++i)
                sum += weights.layer1x1[N * i + o] * a[i];
            block.next_input[N * frame + o] = sum;
        }
    }
}

template <int N, int K>
void run_layer(const LayerWeights<N>& weights, const float* const (&taps)[K], const BlockBuffers& block,
               const int num_frames)
{
    if constexpr (N == 8)
        layer8<K>(weights, taps, block, num_frames);
    else
        layer_generic<N, K>(weights, taps, block, num_frames);
}

// The unrolled WaveNet of the fixed shape with N channels.
template <int N>
class A2FastModel final : public DSP
{
public:
    A2FastModel(const std::vector<float>& weights, double expectedSampleRate);

    void process(double** input, double** output, int num_frames) override;
    int GetPrewarmSamples() override { return prewarm_count; }
    void SetMaxBufferSize(int size) override;

private:
    struct Layer
    {
        int kernel_size = 0;
        int dilation = 0;
        int history_span = 0;
        FloatBuffer conv_weights;
        std::array<float, N> conv_bias{};
        std::array<float, N> mixin_weights{};
        std::array<float, N * N> layer1x1_weights{};
        std::array<float, N> layer1x1_bias{};
        FloatBuffer history;
        int history_capacity = 0;
        int history_mask = 0;
        int write_pos = 0;
    };

    void read_weights(WeightReader& reader);
    // Where the next block's input to the layer goes: one contiguous run, which may reach into the tail.
    float* next_run(Layer& layer) const { return layer.history.data() + layer.write_pos * N; }
    // Completes the run written at the write position: the part written into the tail is copied to the
    // ring's start, the part written among the ring's first frames to the tail. Returns the run's start.
    int settle_ring(Layer& layer, int num_frames);
    template <int K>
    void run_layer_of_kernel(const Layer& layer, int block_start, const BlockBuffers& block, int num_frames) const;
    void run_head(int num_frames);

    std::array<Layer, kNumLayers> layers;
    std::array<float, N> rechannel_weights{};
    std::array<float, kHeadTaps * N> head_weights{};
    float head_bias = 0.0f;
    float head_scale = 1.0f;
    FloatBuffer head_history;
    int head_capacity = 0;
    int head_mask = 0;
    int head_write_pos = 0;
    FloatBuffer head_input;
    FloatBuffer layer_output;
    FloatBuffer input_samples;
    FloatBuffer output_samples;
    int prewarm_count = 0;
};

template <int N>
A2FastModel<N>::A2FastModel(const std::vector<float>& weights, const double expectedSampleRate)
    : DSP(1, 1, expectedSampleRate)
{
    for (int l = 0; l < kNumLayers; ++l)
    {
        Layer& layer = layers[static_cast<std::size_t>(l)];
        layer.kernel_size = kKernelSizes[static_cast<std::size_t>(l)];
        layer.dilation = kDilations[static_cast<std::size_t>(l)];
        layer.history_span = (layer.kernel_size - 1) * layer.dilation;
        zero(layer.conv_weights, static_cast<std::size_t>(layer.kernel_size * N * N));
    }
    WeightReader reader(weights);
    read_weights(reader);
    if (reader.remaining() > 0)
        throw std::runtime_error("A2FastModel: weight stream has " + std::to_string(reader.remaining()) +
                                 " trailing bytes");
    prewarm_count = kHeadTaps - 1;
    for (const Layer& layer : layers)
        prewarm_count += layer.history_span;
}

template <int N>
void A2FastModel<N>::read_weights(WeightReader& reader)
{
    for (float& gain : rechannel_weights)
        gain = reader.take();
    for (Layer& layer : layers)
    {
        const int k = layer.kernel_size;
        // The stream keeps the taps innermost; each tap's matrix is stored whole and column-major.
        for (int o = 0; o < N; ++o)
            for (int i = 0; i < N; ++i)
                for (int t = 0; t < k; ++t)
                    layer.conv_weights[static_cast<std::size_t>(t * N * N + i * N + o)] = reader.take();
        for (float& bias : layer.conv_bias)
            bias = reader.take();
        for (float& gain : layer.mixin_weights)
            gain = reader.take();
        for (int o = 0; o < N; ++o)
            for (int i = 0; i < N; ++i)
                layer.layer1x1_weights[static_cast<std::size_t>(i * N + o)] = reader.take();
        for (float& bias : layer.layer1x1_bias)
            bias = reader.take();
    }
    for (int i = 0; i < N; ++i)
        for (int t = 0; t < kHeadTaps; ++t)
            head_weights[static_cast<std::size_t>(t * N + i)] = reader.take();
    head_bias = reader.take();
    head_scale = reader.take();
}

template <int N>
void A2FastModel<N>::SetMaxBufferSize(const int size)
{
    if (size < 0)
        throw std::runtime_error("A2FastModel: buffer size must not be negative, got " + std::to_string(size));
    // Every capacity is checked before anything changes, so a refused size leaves the model as it was.
    std::array<int, kNumLayers> capacities{};
    for (std::size_t l = 0; l < layers.size(); ++l)
        capacities[l] = ring_capacity(static_cast<long long>(layers[l].history_span) + size, size);
    const int new_head_capacity = ring_capacity(static_cast<long long>(size) + (kHeadTaps - 1), size);

    max_block_size = size;
    const auto frames = static_cast<std::size_t>(size);
    zero(head_input, frames * N);
    zero(layer_output, frames * N);
    zero(input_samples, frames);
    zero(output_samples, frames);
    for (std::size_t l = 0; l < layers.size(); ++l)
    {
        Layer& layer = layers[l];
        layer.history_capacity = capacities[l];
        layer.history_mask = capacities[l] - 1;
        zero(layer.history, (static_cast<std::size_t>(capacities[l]) + frames) * N);
        layer.write_pos = layer.history_span;
    }
    head_capacity = new_head_capacity;
    head_mask = new_head_capacity - 1;
    zero(head_history, static_cast<std::size_t>(new_head_capacity) * N);
    head_write_pos = kHeadTaps - 1;
}

template <int N>
int A2FastModel<N>::settle_ring(Layer& layer, const int num_frames)
{
    const int start = layer.write_pos;
    const int capacity = layer.history_capacity;
    float* const ring = layer.history.data();
    float* const tail = ring + capacity * N;
    const int before_wrap = std::min(capacity - start, num_frames);
    std::copy_n(tail, (num_frames - before_wrap) * N, ring);
    if (start < max_block_size)
    {
        const int end = std::min(start + before_wrap, max_block_size);
        std::copy_n(ring + start * N, (end - start) * N, tail + start * N);
    }
    layer.write_pos = (start + num_frames) & layer.history_mask;
    return start;
}

template <int N>
template <int K>
void A2FastModel<N>::run_layer_of_kernel(const Layer& layer, const int block_start, const BlockBuffers& block,
                                         const int num_frames) const
{
    // Tap t reads (K - 1 - t) x dilation frames behind the block; the AND wraps a negative start too.
    const float* taps[K];
    for (int t = 0; t < K; ++t)
    {
        const int start = (block_start + (t - (K - 1)) * layer.dilation) & layer.history_mask;
        taps[t] = layer.history.data() + start * N;
    }
    const LayerWeights<N> weights{layer.conv_weights.data(), layer.conv_bias.data(), layer.mixin_weights.data(),
                                  layer.layer1x1_weights.data(), layer.layer1x1_bias.data()};
    run_layer<N, K>(weights, taps, block, num_frames);
}

template <int N>
void A2FastModel<N>::run_head(const int num_frames)
{
    const int start = head_write_pos;
    const int before_wrap = std::min(head_capacity - start, num_frames);
    std::copy_n(head_input.data(), before_wrap * N, head_history.data() + start * N);
    std::copy_n(head_input.data() + before_wrap * N, (num_frames - before_wrap) * N, head_history.data());
    head_write_pos = (start + num_frames) & head_mask;

    // Frame j's oldest tap reads the head input of 15 frames before it.
    const int oldest = head_write_pos - num_frames - (kHeadTaps - 1);
    const float* const ring = head_history.data();
    for (int frame = 0; frame < num_frames; ++frame)
    {
        float sum = 0.0f;
        if constexpr (N == 8)
        {
            Vec8 acc0{};
            Vec8 acc1{};
            for (int t = 0; t < kHeadTaps; t += 2)
            {
                acc0 += load8(head_weights.data() + 8 * t) * load8(ring + ((oldest + frame + t) & head_mask) * 8);
                acc1 +=
                    load8(head_weights.data() + 8 * (t + 1)) * load8(ring + ((oldest + frame + t + 1) & head_mask) * 8);
            }
            sum = horizontal_sum(acc0 + acc1);
        }
        else
        {
            for (int t = 0; t < kHeadTaps; ++t)
            {
                const float* const x = ring + ((oldest + frame + t) & head_mask) * N;
                for (int i = 0; i < N; ++i)
                    sum += head_weights[static_cast<std::size_t>(t * N + i)] * x[i];
            }
        }
        output_samples[static_cast<std::size_t>(frame)] = head_scale * (head_bias + sum);
    }
}

template <int N>
void A2FastModel<N>::process(double** input, double** output, const int num_frames)
{
    if (num_frames <= 0)
        return;
    if (num_frames > max_block_size)
        SetMaxBufferSize(num_frames);

    // The whole input is read before any output is written, so the two may be one array.
    const double* const in = input[0];
    float* const first_input = next_run(layers[0]);
    for (int frame = 0; frame < num_frames; ++frame)
    {
        const float u = static_cast<float>(in[frame]);
        input_samples[static_cast<std::size_t>(frame)] = u;
        for (int i = 0; i < N; ++i)
            first_input[N * frame + i] = rechannel_weights[static_cast<std::size_t>(i)] * u;
    }
    std::fill_n(head_input.begin(), num_frames * N, 0.0f);

    for (std::size_t l = 0; l < layers.size(); ++l)
    {
        Layer& layer = layers[l];
        const int block_start = settle_ring(layer, num_frames);
        // Each layer writes the next one's input; the last layer's residual sum is read by nobody.
        float* const next_input = l + 1 < layers.size() ? next_run(layers[l + 1]) : nullptr;
        const BlockBuffers block{input_samples.data(), layer.history.data() + block_start * N, next_input,
                                 head_input.data(), layer_output.data()};
        switch (layer.kernel_size)
        {
            case 6:
                run_layer_of_kernel<6>(layer, block_start, block, num_frames);
                break;
            case 15:
                run_layer_of_kernel<15>(layer, block_start, block, num_frames);
                break;
            default:
                throw std::runtime_error("A2FastModel: unexpected kernel_size " + std::to_string(layer.kernel_size));
        }
    }
    run_head(num_frames);

    double* const out = output[0];
    for (int frame = 0; frame < num_frames; ++frame)
        out[frame] = static_cast<double>(output_samples[static_cast<std::size_t>(frame)]);
}

template <int N>
std::unique_ptr<DSP> make_model(std::vector<float> weights, const double expectedSampleRate)
{
    auto model = std::make_unique<A2FastModel<N>>(weights, expectedSampleRate);
    std::vector<float>().swap(weights);
    return model;
}
} // namespace

A2FastConfig::A2FastConfig(const int channels_) : channels(channels_) {}

std::unique_ptr<DSP> A2FastConfig::create(std::vector<float> weights, const double expectedSampleRate)
{
    if (channels == 8)
        return make_model<8>(std::move(weights), expectedSampleRate);
    if (channels == 3)
        return make_model<3>(std::move(weights), expectedSampleRate);
    throw std::runtime_error("A2FastConfig: unsupported channel count " + std::to_string(channels));
}
} // namespace a2_fast
} // namespace wavenet
} // namespace neural
