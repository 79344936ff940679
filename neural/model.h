#pragma once

#include <cstdint>
#include <vector>

namespace neural
{
// Base of every model. Samples cross this interface as double, one array per channel;
// `Reset` sizes the model for a block size and prewarms it on silence.
class DSP
{
public:
    DSP(int numInputChannels, int numOutputChannels, double expectedSampleRate);
    virtual ~DSP() = default;

    // Runs the model over GetPrewarmSamples() frames of silence, in chunks of the prepared block size.
    virtual void prewarm();
    // Without a model of its own: copies each input channel to the output of the same index and
    // zeroes output channels that have no input.
    virtual void process(double** input, double** output, int num_frames);
    virtual int GetPrewarmSamples();
    virtual void Reset(double sampleRate, int maxBufferSize);
    virtual void SetPrewarmOnReset(bool prewarm);
    // Overrides size their buffers for `size` frames and store it in `max_block_size`.
    virtual void SetMaxBufferSize(int size);

    // Optional values from the model file's metadata; the loader sets them after construction.
    void SetLoudness(double value);
    void SetInputLevel(float dbu);
    void SetOutputLevel(float dbu);
    bool HasLoudness() const { return has_loudness; }
    double GetLoudness() const { return loudness; }
    bool HasInputLevel() const { return has_input_level; }
    float GetInputLevel() const { return input_level_dbu; }
    bool HasOutputLevel() const { return has_output_level; }
    float GetOutputLevel() const { return output_level_dbu; }

    double GetExpectedSampleRate() const { return expected_sample_rate; }
    bool HasResetSampleRate() const { return has_reset_sample_rate; }
    double GetResetSampleRate() const { return reset_sample_rate; }
    int GetMaxBlockSize() const { return max_block_size; }
    bool GetPrewarmOnReset() const { return prewarm_after_reset; }
    int GetNumInputChannels() const { return num_input_channels; }
    int GetNumOutputChannels() const { return num_output_channels; }

protected:
    bool has_loudness = false;
    double loudness = 0.0;
    double expected_sample_rate;
    bool has_reset_sample_rate = false;
    double reset_sample_rate = -1.0;
    int max_block_size = 0;
    bool prewarm_after_reset = true;
    int num_input_channels;
    int num_output_channels;
    bool has_input_level = false;
    float input_level_dbu = 0.0f;
    bool has_output_level = false;
    float output_level_dbu = 0.0f;
};

// The most float values that the history buffers of one model may hold (512 MiB). A model whose
// configuration asks for more is refused before anything is allocated.
constexpr std::int64_t kMaxHistoryValues = std::int64_t{1} << 27;

// Base of the models that read a window of recent input: every block is appended behind the
// history of earlier blocks in one contiguous buffer per input channel, so that the last
// `receptive_field` frames of any frame of the block can be read in one stretch.
class Buffer : public DSP
{
public:
    // Throws std::runtime_error for a negative receptive field or one whose history would exceed
    // kMaxHistoryValues.
    Buffer(int numInputChannels, int numOutputChannels, int receptiveField, double expectedSampleRate);

    // Also presizes the buffers for blocks of `size` frames, so that such a block does not allocate.
    // Overrides call this one.
    void SetMaxBufferSize(int size) override;

protected:
    // Makes room for a block (growing or rewinding) and appends its frames at `input_buffer_offset`;
    // sizes each output scratch buffer to the block, zeroed. A subclass's `process` calls it first
    // and advances `input_buffer_offset` by the frame count after computing its output.
    virtual void _update_buffers_(double** input, int num_frames);
    // Moves the last `receptive_field` frames to the front and the write position behind them.
    virtual void _rewind_buffers_();

    int receptive_field;
    std::int64_t input_buffer_offset;
    std::vector<std::vector<float>> input_buffers;
    std::vector<std::vector<float>> output_buffers;

private:
    void _reserve_for_block_(int num_frames);
};
} // namespace neural
