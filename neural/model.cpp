/*
 * Holds the base model behaviour and the input history that windowed models read. DSP stores the
 * channel counts, the expected rate and the metadata levels. It passes input through by default,
 * and when asked it prewarms after Reset by running silence through process in blocks. Buffer
 * keeps a float history for each input channel: the receptive-field frames just before
 * input_buffer_offset are the past, and each new block is written at the offset. The buffer grows
 * to a power of two when 32 blocks and the history do not fit, and rewinds the history to the
 * front when a write would run past the end.
 */
#include "neural/model.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace neural
{
DSP::DSP(const int numInputChannels, const int numOutputChannels, const double expectedSampleRate)
    : expected_sample_rate(expectedSampleRate), num_input_channels(numInputChannels),
      num_output_channels(numOutputChannels)
{
    // The base constructor runs before any derived member is built, so a derived class can rely on
    // having at least one input and one output channel.
    if (numInputChannels <= 0 || numOutputChannels <= 0)
        throw std::runtime_error("Channel counts must be positive");
}

void DSP::prewarm()
{
    // A model that was never given a block size prewarms in blocks of 4096.
    if (max_block_size == 0)
        SetMaxBufferSize(4096);
    const int samples = GetPrewarmSamples();
    // 0 is the base default, so a model that does not override GetPrewarmSamples skips the silent
    // run.
    if (samples == 0)
        return;
    const int chunk = std::max(1, max_block_size);
    const auto chunkLength = static_cast<std::size_t>(chunk);

    std::vector<std::vector<double>> inputs(static_cast<std::size_t>(num_input_channels),
                                            std::vector<double>(chunkLength, 0.0));
    std::vector<std::vector<double>> outputs(static_cast<std::size_t>(num_output_channels),
                                             std::vector<double>(chunkLength, 0.0));
    std::vector<double*> inputPointers;
    std::vector<double*> outputPointers;
    for (auto& channel : inputs)
        inputPointers.push_back(channel.data());
    for (auto& channel : outputs)
        outputPointers.push_back(channel.data());

    // Rounds up to whole chunks: 24000 samples in chunks of 4096 take six calls, 24576 frames. The
    // 64-bit counter keeps done += chunk from overflowing near INT_MAX.
    for (std::int64_t done = 0; done < samples; done += chunk)
        process(inputPointers.data(), outputPointers.data(), chunk);
}

void DSP::process(double** input, double** output, const int num_frames)
{
    if (num_frames <= 0)
        return;
    const auto frames = static_cast<std::size_t>(num_frames);
    // Outputs beyond the input count are zeroed, so a model with 1 input and 2 outputs gives the
    // input on channel 0 and silence on channel 1.
    const int copied = std::min(num_input_channels, num_output_channels);
    for (int ch = 0; ch < copied; ++ch)
        std::copy(input[ch], input[ch] + frames, output[ch]);
    for (int ch = copied; ch < num_output_channels; ++ch)
        std::fill(output[ch], output[ch] + frames, 0.0);
}

int DSP::GetPrewarmSamples() { return 0; }

void DSP::Reset(const double sampleRate, const int maxBufferSize)
{
    reset_sample_rate = sampleRate;
    has_reset_sample_rate = true;
    SetMaxBufferSize(maxBufferSize);
    // Prewarm runs after the block size is set, so it uses the new size as its chunk.
    if (prewarm_after_reset)
        prewarm();
}

void DSP::SetPrewarmOnReset(const bool prewarm) { prewarm_after_reset = prewarm; }

void DSP::SetMaxBufferSize(const int size) { max_block_size = size; }

void DSP::SetLoudness(const double value)
{
    has_loudness = true;
    loudness = value;
}

void DSP::SetInputLevel(const float dbu)
{
    has_input_level = true;
    input_level_dbu = dbu;
}

void DSP::SetOutputLevel(const float dbu)
{
    has_output_level = true;
    output_level_dbu = dbu;
}

namespace
{
// Each input buffer holds 32 blocks beyond the history, so that a rewind is rare.
constexpr std::size_t kBlocksPerBuffer = 32;

// For a receptive field of 8 and 64-frame blocks this gives 32·64 + 8 = 2056 samples.
std::size_t required_length(const int num_frames, const int receptiveField)
{
    return kBlocksPerBuffer * static_cast<std::size_t>(std::max(0, num_frames)) +
           static_cast<std::size_t>(receptiveField);
}

// Starts at 2, so a need of 0 or 1 still gives 2. A need of 2056 gives 4096.
std::size_t next_power_of_two(const std::size_t minimum)
{
    std::size_t length = 2;
    while (length < minimum)
        length *= 2;
    return length;
}

int checked_receptive_field(const int receptiveField, const int numInputChannels)
{
    if (receptiveField < 0)
        throw std::runtime_error("Buffer: receptive field must not be negative");
    // Computed in 64 bits so the product cannot overflow. A receptive field of 0 keeps no history
    // and skips the limit.
    const auto perChannel = static_cast<std::int64_t>(kBlocksPerBuffer) * receptiveField;
    if (perChannel > 0 && numInputChannels > kMaxHistoryValues / perChannel)
        throw std::runtime_error("Buffer: a receptive field of " + std::to_string(receptiveField) + " frames on " +
                                 std::to_string(numInputChannels) +
                                 " channels needs more memory than a model may take");
    return receptiveField;
}
} // namespace

// The first length is 32 receptive fields, not 32 blocks; the first block's _reserve_for_block_
// grows it as needed. The offset starts one receptive field in, so the first block sees a history
// of zeros.
Buffer::Buffer(const int numInputChannels, const int numOutputChannels, const int receptiveField,
               const double expectedSampleRate)
    : DSP(numInputChannels, numOutputChannels, expectedSampleRate),
      receptive_field(checked_receptive_field(receptiveField, numInputChannels)), input_buffer_offset(receptiveField),
      input_buffers(static_cast<std::size_t>(numInputChannels),
                    std::vector<float>(kBlocksPerBuffer * static_cast<std::size_t>(receptiveField), 0.0f)),
      output_buffers(static_cast<std::size_t>(numOutputChannels))
{
}

// With this capacity reserved, later blocks up to this size run without growing the input or
// scratch buffers.
void Buffer::SetMaxBufferSize(const int size)
{
    DSP::SetMaxBufferSize(size);
    if (size > 0)
    {
        _reserve_for_block_(size);
        for (auto& scratch : output_buffers)
            scratch.reserve(static_cast<std::size_t>(size));
    }
}

void Buffer::_reserve_for_block_(const int num_frames)
{
    const std::size_t needed = required_length(num_frames, receptive_field);
    if (input_buffers.front().size() >= needed)
        return;
    // Grow with the history kept: the last receptive-field frames move to the front of the new buffer.
    const std::size_t length = next_power_of_two(needed);
    const auto history = static_cast<std::size_t>(receptive_field);
    // The history is the receptive-field frames just before the write offset.
    const auto historyStart = static_cast<std::size_t>(input_buffer_offset) - history;
    for (auto& channel : input_buffers)
    {
        std::vector<float> grown(length, 0.0f);
        std::copy_n(channel.begin() + static_cast<std::ptrdiff_t>(historyStart), history, grown.begin());
        channel.swap(grown);
    }
    input_buffer_offset = receptive_field;
}

void Buffer::_update_buffers_(double** input, const int num_frames)
{
    _reserve_for_block_(num_frames);
    // The comparison is made in 64 bits so that offset plus frames cannot overflow int.
    if (input_buffer_offset + num_frames > static_cast<std::int64_t>(input_buffers.front().size()))
        _rewind_buffers_();

    const auto frames = static_cast<std::size_t>(std::max(0, num_frames));
    for (std::size_t ch = 0; ch < input_buffers.size(); ++ch)
    {
        float* destination = input_buffers[ch].data() + input_buffer_offset;
        for (std::size_t i = 0; i < frames; ++i)
            destination[i] = static_cast<float>(input[ch][i]);
    }
    // Scratch outputs are cleared for each block. Their capacity comes from SetMaxBufferSize, so
    // resizing within that capacity does not reallocate.
    for (auto& scratch : output_buffers)
    {
        scratch.resize(frames);
        std::fill(scratch.begin(), scratch.end(), 0.0f);
    }
}

// Keeps only the history. Everything after it is left in place and is overwritten by the next
// write at the reset offset.
void Buffer::_rewind_buffers_()
{
    const auto history = static_cast<std::size_t>(receptive_field);
    const auto start = static_cast<std::size_t>(input_buffer_offset) - history;
    // The ranges may overlap; copying front to back keeps them correct.
    for (auto& channel : input_buffers)
        for (std::size_t i = 0; i < history; ++i)
            channel[i] = channel[start + i];
    input_buffer_offset = receptive_field;
}
} // namespace neural
