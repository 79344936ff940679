/*
 * Builds and runs a single-kernel FIR filter model: one set of taps plus an optional bias filters
 * each channel that has both an input and an output, and extra output channels are silent.
 * create_config reads the kernel length, bias and implementation name. The constructor checks the
 * weight count and channel limits before the buffered base allocates history, then picks direct
 * convolution or a uniformly partitioned FFT. In FFT mode the first partition of taps is still
 * summed directly each frame, while LinearFFTState convolves later partitions block by block into
 * per-channel output rings read one frame at a time.
 */
#include "neural/linear.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

#include <Eigen/Core>

#include "neural/json_integer.h"
#include "neural/optional_key.h"

namespace neural
{
namespace linear
{
namespace
{
// Kernels longer than this use the partitioned FFT unless the file asks otherwise.
constexpr int kLongestAutoDirectKernel = 256;

std::string to_lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Names match case-insensitively, so "FFT" and "Partitioned-FFT" both choose the partitioned FFT;
// any other name throws.
Implementation parse_implementation(const std::string& name)
{
    const std::string lower = to_lower(name);
    if (lower == "auto")
        return Implementation::Auto;
    if (lower == "direct" || lower == "legacy" || lower == "old")
        return Implementation::Direct;
    if (lower == "partitioned_fft" || lower == "partitioned-fft" || lower == "fft")
        return Implementation::PartitionedFft;
    throw std::runtime_error("Unsupported Linear implementation: " + name);
}

const ConfigParserHelper registration("Linear", create_config);
} // namespace

LinearConfig::LinearConfig(const int receptiveField, const bool hasBias, const int inChannels, const int outChannels,
                           const Implementation requested)
    : receptive_field(receptiveField), bias(hasBias), in_channels(inChannels), out_channels(outChannels),
      implementation(requested)
{
}

std::unique_ptr<DSP> LinearConfig::create(std::vector<float> weights, const double expectedSampleRate)
{
    return std::make_unique<Linear>(in_channels, out_channels, receptive_field, bias, implementation, weights,
                                    expectedSampleRate);
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double /*expectedSampleRate*/)
{
    // receptive_field and bias are required, and at() throws when either is absent.
    const int receptiveField = integer_of(config.at("receptive_field"), "receptive_field");
    const bool bias = config.at("bias").get<bool>();
    const int inChannels = optional_key(config, "in_channels", 1);
    const int outChannels = optional_key(config, "out_channels", 1);
    const Implementation implementation =
        parse_implementation(optional_key(config, "implementation", std::string("auto")));
    // The implementation name has already been parsed, so when both values are bad the name is
    // what gets reported.
    if (receptiveField < 0)
        throw std::runtime_error("Linear: receptive_field must not be negative");
    return std::make_unique<LinearConfig>(receptiveField, bias, inChannels, outChannels, implementation);
}
} // namespace linear

namespace
{
// 3000 taps use 512-sample partitions, and anything above 8192 taps uses 1024.
int partition_size_for(const int receptiveField)
{
    if (receptiveField <= 2048)
        return 256;
    if (receptiveField <= 8192)
        return 512;
    return 1024;
}

std::size_t to_size(const int value) { return static_cast<std::size_t>(value); }

// One kernel serves every channel, so channels cost memory and work that no weight pays for; beyond
// this many, a file of a few bytes could ask for gigabytes. Audio formats carry far fewer.
constexpr int kMaxChannels = 256;

// Compares the weight count and the channel counts before the base sizes its buffers, so that a short
// file cannot commit memory for a long kernel or for many channels. Non-positive channel counts and a
// negative receptive field are left to the base, which refuses them before it allocates.
int weighed_receptive_field(const int inChannels, const int outChannels, const int receptiveField, const bool bias,
                            const std::size_t weightCount)
{
    if (inChannels <= 0 || outChannels <= 0 || receptiveField < 0)
        return receptiveField;
    // A 300-tap kernel with a bias needs exactly 301 weights.
    if (weightCount != to_size(receptiveField) + (bias ? 1 : 0))
        throw std::runtime_error("Params vector does not match expected size based on architecture parameters");
    if (inChannels > kMaxChannels || outChannels > kMaxChannels)
        throw std::runtime_error("Linear: in_channels (" + std::to_string(inChannels) + ") and out_channels (" +
                                 std::to_string(outChannels) + ") must be at most " + std::to_string(kMaxChannels));
    return receptiveField;
}
} // namespace

LinearFFTState::LinearFFTState(const std::vector<float>& taps, const int numChannels)
{
    const int receptiveField = static_cast<int>(taps.size());
    partition_size = partition_size_for(receptiveField);
    fft_size = 2 * partition_size;
    direct_tap_count = std::min(partition_size, receptiveField);
    // Taps past the first Z are split into P-sized partitions, the last possibly shorter: 1000
    // taps give P = 256, Z = 256 and 999 / 256 = 3 partitions covering taps 256-511, 512-767 and
    // 768-999.
    partition_count = partition_size < receptiveField ? (receptiveField - 1) / partition_size : 0;
    // Partitions exist only when Z = P, so a block's results span 2P - 1 frames from the frame
    // after it completes; that is 511 of 1024 slots for P = 256.
    output_ring_length = 4 * partition_size;

    const std::size_t bins = to_size(fft_size);
    std::vector<float> padded(bins);
    kernel_spectra.assign(to_size(partition_count), std::vector<Complex>(bins));
    for (int k = 0; k < partition_count; ++k)
    {
        const int first = direct_tap_count + k * partition_size;
        const int count = std::min(partition_size, receptiveField - first);
        std::fill(padded.begin(), padded.end(), 0.0f);
        // Each partition is zero-padded to twice P, so its product with a padded input block is a
        // linear rather than circular convolution.
        std::copy_n(taps.begin() + first, count, padded.begin());
        fft.fwd(kernel_spectra[to_size(k)].data(), padded.data(), fft_size);
    }

    ChannelState fresh;
    fresh.input_block.assign(bins, 0.0f);
    fresh.spectrum_ring.assign(to_size(partition_count), std::vector<Complex>(bins));
    fresh.output_ring.assign(to_size(output_ring_length), 0.0f);
    channel_states.assign(to_size(numChannels), fresh);
    accumulator.assign(bins, Complex());
    time_buffer.assign(bins, 0.0f);

    if (partition_count >= 1)
    {
        // The engine builds its tables for each direction on first use; do that here, not on the audio thread.
        std::fill(padded.begin(), padded.end(), 0.0f);
        fft.fwd(accumulator.data(), padded.data(), fft_size);
        fft.inv(time_buffer.data(), accumulator.data(), fft_size);
        std::fill(accumulator.begin(), accumulator.end(), Complex());
        std::fill(time_buffer.begin(), time_buffer.end(), 0.0f);
    }
}

int LinearFFTState::ring_index(const std::int64_t frame) const { return static_cast<int>(frame % output_ring_length); }

float LinearFFTState::TakeOutput(const int channel)
{
    // The slot is zeroed after reading so it can accumulate afresh when the ring comes round to
    // this index.
    float& slot = channel_states[to_size(channel)].output_ring[to_size(ring_index(sample_counter))];
    const float value = slot;
    slot = 0.0f;
    return value;
}

void LinearFFTState::PushInput(const int channel, const float sample)
{
    // Without partitions the head taps cover the whole kernel, which also happens when the FFT is
    // forced on a kernel of at most P taps.
    if (partition_count < 1)
        return;
    ChannelState& state = channel_states[to_size(channel)];
    state.input_block[to_size(state.fill_count)] = sample;
    if (++state.fill_count == partition_size)
        convolve_block(state);
}

void LinearFFTState::convolve_block(ChannelState& state)
{
    // The new spectrum overwrites the oldest slot, a block that no partition reaches any more.
    fft.fwd(state.spectrum_ring[to_size(state.newest_slot)].data(), state.input_block.data(), fft_size);

    // Partition k of the kernel meets the block that arrived k blocks ago.
    std::fill(accumulator.begin(), accumulator.end(), Complex());
    for (int k = 0; k < partition_count; ++k)
    {
        const int slot = (state.newest_slot - k + partition_count) % partition_count;
        const std::vector<Complex>& kernel = kernel_spectra[to_size(k)];
        const std::vector<Complex>& spectrum = state.spectrum_ring[to_size(slot)];
        for (std::size_t bin = 0; bin < accumulator.size(); ++bin)
            accumulator[bin] += kernel[bin] * spectrum[bin];
    }
    fft.inv(time_buffer.data(), accumulator.data(), fft_size);

    // The block's first sample arrived P - 1 frames ago; its results start Z frames after it.
    const std::int64_t firstFrame = sample_counter - partition_size + direct_tap_count + 1;
    // A P-sample block convolved with at most P taps yields 2P - 1 samples, which fit the 2P-point
    // transform without wraparound. They are added because earlier blocks' tails land on the same
    // frames.
    for (int n = 0; n < fft_size - 1; ++n)
        state.output_ring[to_size(ring_index(firstFrame + n))] += time_buffer[to_size(n)];

    // Only the first P slots are ever written, so clearing them leaves an all-zero block for the
    // next P samples.
    std::fill_n(state.input_block.begin(), partition_size, 0.0f);
    state.fill_count = 0;
    state.newest_slot = (state.newest_slot + 1) % partition_count;
}

Linear::Linear(const int inChannels, const int outChannels, const int receptiveField, const bool bias,
               const linear::Implementation implementation, const std::vector<float>& weights,
               const double expectedSampleRate)
    : Buffer(inChannels, outChannels,
             weighed_receptive_field(inChannels, outChannels, receptiveField, bias, weights.size()),
             expectedSampleRate),
      requested_implementation(implementation)
{
    // The weight count was matched against R plus the bias before the base was built, so the first
    // R weights are the taps and the next is the bias.
    const std::size_t taps = to_size(receptiveField);
    kernel_taps.assign(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(taps));
    reversed_kernel.assign(kernel_taps.rbegin(), kernel_taps.rend());
    bias_value = bias ? weights[taps] : 0.0f;
    _select_implementation_();
}

void Linear::SetMaxBufferSize(const int size)
{
    Buffer::SetMaxBufferSize(size);
    _select_implementation_();
}

void Linear::_select_implementation_()
{
    // Auto picks the FFT only above 256 taps: 256 taps run direct and 257 run partitioned.
    const bool useFft = requested_implementation == linear::Implementation::PartitionedFft ||
                        (requested_implementation == linear::Implementation::Auto &&
                         receptive_field > linear::kLongestAutoDirectKernel);
    if (useFft)
    {
        active_implementation = linear::Implementation::PartitionedFft;
        _configure_fft_state();
    }
    else
    {
        active_implementation = linear::Implementation::Direct;
        // Without FFT state, process takes the direct path, which reads only reversed_kernel.
        fft_state.reset();
        direct_head_kernel.clear();
    }
}

void Linear::_configure_fft_state()
{
    // Rebuilding the state discards any results still pending in the rings.
    fft_state = std::make_unique<LinearFFTState>(kernel_taps, std::min(num_input_channels, num_output_channels));
    const auto headTaps = static_cast<std::ptrdiff_t>(fft_state->DirectTapCount());
    // Takes taps Z - 1 down to 0, the reversed head that the FFT skips; for Z = 256 that is taps
    // 255 to 0.
    direct_head_kernel.assign(kernel_taps.rend() - headTaps, kernel_taps.rend());
}

float Linear::_direct_sum_(const std::vector<float>& reversedKernel, const int channel,
                           const std::int64_t position) const
{
    const auto taps = static_cast<Eigen::Index>(reversedKernel.size());
    if (taps == 0)
        return 0.0f;
    // The window ends at `position` and starts taps - 1 samples earlier, so with the reversed
    // kernel the dot product sums each tap j times the sample j frames back.
    const float* const history = input_buffers[to_size(channel)].data() + position - (taps - 1);
    return Eigen::Map<const Eigen::VectorXf>(reversedKernel.data(), taps)
        .dot(Eigen::Map<const Eigen::VectorXf>(history, taps));
}

void Linear::process(double** input, double** output, const int num_frames)
{
    if (num_frames <= 0)
        return;
    // The sums read history at input_buffer_offset + i, so this block's input is stored first.
    _update_buffers_(input, num_frames);
    if (fft_state != nullptr)
        _process_partitioned_(input, output, num_frames);
    else
        _process_direct_(output, num_frames);
    // The offset advances only after the sums, so the next call's positions start after these
    // frames.
    input_buffer_offset += num_frames;
}

void Linear::_process_direct_(double** output, const int num_frames)
{
    const int channels = std::min(num_input_channels, num_output_channels);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < num_frames; ++i)
            output[ch][i] =
                static_cast<double>(_direct_sum_(reversed_kernel, ch, input_buffer_offset + i) + bias_value);
    for (int ch = channels; ch < num_output_channels; ++ch)
        std::fill_n(output[ch], num_frames, 0.0);
}

void Linear::_process_partitioned_(double** input, double** output, const int num_frames)
{
    const int channels = std::min(num_input_channels, num_output_channels);
    for (int i = 0; i < num_frames; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            // This frame's pending value is taken before the push, since a completed block adds
            // results only from the next frame on.
            const float pending = fft_state->TakeOutput(ch);
            const float head = _direct_sum_(direct_head_kernel, ch, input_buffer_offset + i);
            output[ch][i] = static_cast<double>(pending + (bias_value + head));
            fft_state->PushInput(ch, static_cast<float>(input[ch][i]));
        }
        for (int ch = channels; ch < num_output_channels; ++ch)
            output[ch][i] = 0.0;
        // The frame counter is shared by all channels, so it moves once per frame, after every
        // channel has read and pushed.
        fft_state->AdvanceFrame();
    }
}
} // namespace neural
