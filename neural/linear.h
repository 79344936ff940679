#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>
#include <unsupported/Eigen/FFT>

#include "neural/loader.h"
#include "neural/model.h"

namespace neural
{
namespace linear
{
enum class Implementation
{
    Auto,
    Direct,
    PartitionedFft,
};

class LinearConfig : public ModelConfig
{
public:
    LinearConfig(int receptiveField, bool bias, int inChannels, int outChannels, Implementation implementation);
    std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) override;
    ChannelCounts channel_counts() const override { return {in_channels, out_channels}; }

private:
    int receptive_field;
    bool bias;
    int in_channels;
    int out_channels;
    Implementation implementation;
};

// Reads "receptive_field", "bias", "in_channels", "out_channels" and "implementation".
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expectedSampleRate);
} // namespace linear

// Uniformly partitioned FFT convolution of every kernel tap beyond the first partition; the
// first taps are computed directly so that the result has no latency.
class LinearFFTState
{
public:
    using Complex = std::complex<float>;

    LinearFFTState(const std::vector<float>& taps, int numChannels);

    int PartitionSize() const { return partition_size; }
    int DirectTapCount() const { return direct_tap_count; }
    int PartitionCount() const { return partition_count; }

    // Pops the FFT contribution due at the current frame of a channel.
    float TakeOutput(int channel);
    // Feeds one input sample of a channel; transforms and convolves when its block is full.
    void PushInput(int channel, float sample);
    void AdvanceFrame() { ++sample_counter; }

private:
    struct ChannelState
    {
        std::vector<float> input_block;
        std::vector<std::vector<Complex>> spectrum_ring;
        std::vector<float> output_ring;
        int fill_count = 0;
        int newest_slot = 0;
    };

    int ring_index(std::int64_t frame) const;
    void convolve_block(ChannelState& state);

    Eigen::FFT<float> fft;
    int partition_size;
    int fft_size;
    int direct_tap_count;
    int partition_count;
    int output_ring_length;
    std::int64_t sample_counter = 0;
    std::vector<std::vector<Complex>> kernel_spectra;
    std::vector<ChannelState> channel_states;
    std::vector<Complex> accumulator;
    std::vector<float> time_buffer;
};

// A finite impulse response filter: one kernel, plus an optional bias, applied to each channel.
class Linear : public Buffer
{
public:
    // Throws std::runtime_error for non-positive channel counts, a weight count other than the taps
    // (and bias) need, more than 256 input or output channels, or a history beyond kMaxHistoryValues,
    // in that order and before allocating.
    Linear(int inChannels, int outChannels, int receptiveField, bool bias, linear::Implementation implementation,
           const std::vector<float>& weights, double expectedSampleRate);

    void process(double** input, double** output, int num_frames) override;
    void SetMaxBufferSize(int size) override;

    bool UsesPartitionedFft() const { return fft_state != nullptr; }
    // Null while the direct implementation is active.
    const LinearFFTState* FftState() const { return fft_state.get(); }

private:
    void _select_implementation_();
    void _configure_fft_state();
    void _process_direct_(double** output, int num_frames);
    void _process_partitioned_(double** input, double** output, int num_frames);
    // Dot product of the reversed kernel `reversedKernel` with the history that ends at `position`.
    float _direct_sum_(const std::vector<float>& reversedKernel, int channel, std::int64_t position) const;

    std::vector<float> reversed_kernel;
    std::vector<float> direct_head_kernel;
    float bias_value = 0.0f;
    std::vector<float> kernel_taps;
    linear::Implementation requested_implementation;
    linear::Implementation active_implementation = linear::Implementation::Direct;
    std::unique_ptr<LinearFFTState> fft_state;
};
} // namespace neural
