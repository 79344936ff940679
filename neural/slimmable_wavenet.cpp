// At -O3 GCC reports possible null dereferences inside the JSON library's number conversions when
// they are inlined into the lookups below; the library tests the value's type first.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "neural/slimmable_wavenet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "neural/json_integer.h"
#include "neural/wavenet.h"

namespace neural
{
namespace slimmable_wavenet
{
namespace
{
using nlohmann::json;
using wavenet::_FiLMParams;
using wavenet::GatingMode;
using wavenet::LayerArrayParams;

// The only slimming method accepted. read_allowed_channels throws for a layer array that names any
// other method, and also for a "slimmable" object that names no method.
constexpr const char* kMethod = "slice_channels_uniform";

// Reads the full weight stream front to back and never past its end.
class StreamCursor
{
public:
    // Holds iterators into `stream`, so the vector must outlive the cursor and stay unchanged
    // while it is read.
    explicit StreamCursor(const std::vector<float>& stream) : _position(stream.begin()), _end(stream.end()) {}

    // Appends the first `keep` of the next `count` values to `dest`.
    void take(long count, long keep, std::vector<float>& dest)
    {
        // The check is against what remains, so a truncated stream throws instead of reading past
        // its end. `keep` comes from the same stretch and must not exceed `count`.
        if (count > _end - _position)
            throw std::runtime_error("SlimmableWavenet: weight stream ends before the sliced model is complete");
        dest.insert(dest.end(), _position, _position + keep);
        // The unkept rest of the stretch is skipped, so the cursor stays aligned with the full
        // model's layout.
        _position += count;
    }

    bool at_end() const { return _position == _end; }

private:
    std::vector<float>::const_iterator _position;
    std::vector<float>::const_iterator _end;
};

// Copies the kept part of one ungrouped pointwise or dilated layer. Its rows come in `parts` equal
// parts (the signal and gate halves of a gated sum, a FiLM's scale and shift, or both: the scale and
// shift of a FiLM over a gated sum each hold a signal and a gate half); the leading `new_part` rows of
// each part are kept, so that each part of the smaller block comes from the same part of the full one.
// Each row holds full_in inputs of `taps` values; the leading new_in inputs are kept.
void slice_block(StreamCursor& source, int full_out, int full_in, int taps, int new_in, int parts, int new_part,
                 bool bias, std::vector<float>& dest)
{
    // A block with no output rows, such as one with a zero bottleneck, has no values in the
    // stream.
    if (full_out <= 0)
        return;
    const int part = full_out / parts;
    // Row r is kept when its position within its part is below new_part. For example, full_out 8
    // in 2 parts of 4 with new_part 2 keeps rows 0, 1, 4 and 5.
    const auto kept = [&](int row) { return row % part < new_part; };
    // All weight rows come before all biases, and a block with no inputs reads only its biases.
    // Example: full_in 4, taps 3 and new_in 2 keep the first 6 of each row's 12 values.
    if (full_in > 0)
        for (int row = 0; row < full_out; ++row)
            source.take(static_cast<long>(full_in) * taps, kept(row) ? static_cast<long>(new_in) * taps : 0, dest);
    // Biases hold one value per row and follow the same kept-row rule.
    if (bias)
        for (int row = 0; row < full_out; ++row)
            source.take(1, kept(row) ? 1 : 0, dest);
}

// A FiLM modulates `parts` equal parts of full_width rows (two for a gated sum), each cut to new_width.
struct FilmSlot
{
    // Null for a FiLM whose layer is switched off; the slicing loop then reads nothing for it.
    const _FiLMParams* params;
    int full_width;
    int new_width;
    int parts;
};

// Throws before any of the array's weights are read, for each layout the slicer cannot cut: a head
// rechannel with a kernel size other than 1, which slice_block would read with one tap, and any
// grouped convolution or FiLM.
void refuse_unsliceable(const LayerArrayParams& params)
{
    if (params.head_kernel_size != 1)
        throw std::runtime_error("SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head "
                                 "kernel_size > 1 is not implemented)");
    if (params.groups_input != 1)
        throw std::runtime_error("SlimmableWavenet: groups_input > 1 not supported");
    if (params.groups_input_mixin != 1)
        throw std::runtime_error("SlimmableWavenet: groups_input_mixin > 1 not supported");
    if (params.layer1x1.active && params.layer1x1.groups != 1)
        throw std::runtime_error("SlimmableWavenet: layer1x1 groups > 1 not supported");
    if (params.head1x1.active && params.head1x1.groups != 1)
        throw std::runtime_error("SlimmableWavenet: head1x1 groups > 1 not supported");
    // Grouped FiLM weights are laid out per group; slicing them as one matrix would misread the stream.
    for (const _FiLMParams* film :
         {&params.conv_pre_film, &params.conv_post_film, &params.input_mixin_pre_film, &params.input_mixin_post_film,
          &params.activation_pre_film, &params.activation_post_film, &params.layer1x1_post_film,
          &params.head1x1_post_film})
        if (film->active && film->groups != 1)
            throw std::runtime_error("SlimmableWavenet: grouped FiLM not supported");
}

// An empty list marks an array that keeps its full width. Every non-empty list must hold positive,
// strictly ascending counts that end at the array's full channel count, so size 1 selects the
// trained width. With channels 16, {4, 8, 16} passes, but {4, 16, 8} and {4, 8} throw.
void check_allowed_channels(const std::vector<LayerArrayParams>& layer_arrays,
                            const std::vector<std::vector<int>>& allowed)
{
    if (allowed.size() != layer_arrays.size())
        throw std::runtime_error("SlimmableWavenet: per_array_allowed_channels size must match number of layer arrays");
    bool any = false;
    for (std::size_t i = 0; i < allowed.size(); ++i)
    {
        const std::vector<int>& list = allowed[i];
        if (list.empty())
            continue;
        any = true;
        for (const int entry : list)
            if (entry <= 0)
                throw std::runtime_error("SlimmableWavenet: allowed_channels entries must be positive");
        for (std::size_t j = 1; j < list.size(); ++j)
            if (list[j] <= list[j - 1])
                throw std::runtime_error("SlimmableWavenet: allowed_channels must be sorted ascending");
        if (list.back() != layer_arrays[i].channels)
            throw std::runtime_error(
                "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array");
    }
    // A model with no slimmable array is refused; for it, every size would select the same model.
    if (!any)
        throw std::runtime_error("SlimmableWavenet: at least one layer array must have allowed_channels");
}

std::vector<int> read_allowed_channels(const json& layer_array)
{
    // An array without a "slimmable" object gets an empty list, which keeps it at full width.
    const auto slimmable = layer_array.find("slimmable");
    if (slimmable == layer_array.end() || !slimmable->is_object())
        return {};
    const std::string method = slimmable->value("method", std::string());
    if (method != kMethod)
        throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
    std::vector<int> list;
    const auto kwargs = slimmable->find("kwargs");
    if (kwargs != slimmable->end() && kwargs->contains("allowed_channels"))
    {
        // A single number is a list of one; null is an empty list.
        for (const auto& entry : kwargs->at("allowed_channels"))
            list.push_back(integer_of(entry, "allowed_channels"));
        // Returned unchecked; check_allowed_channels validates the list in the constructor.
        return list;
    }
    // Without an explicit allowed_channels, every count from 1 to the channel count is allowed,
    // for example 1, 2, 3, 4 for channels 4.
    const int channels = integer_of(layer_array.at("channels"), "channels");
    for (int c = 1; c <= channels; ++c)
        list.push_back(c);
    return list;
}
} // namespace

SlimmableWavenetConfig::SlimmableWavenetConfig(const nlohmann::json& config, double expected_sample_rate)
    : _config(config), _expected_sample_rate(expected_sample_rate)
{
}

const json& SlimmableWavenetConfig::_wavenet_config() const
{
    return _config.is_object() && _config.contains("model") ? _config.at("model") : _config;
}

ChannelCounts SlimmableWavenetConfig::channel_counts() const
{
    // As the model is built: the post-stack head, which it refuses, does not count.
    const wavenet::WaveNetConfig parsed = wavenet::parse_config_json(_wavenet_config(), _expected_sample_rate);
    return {parsed.in_channels, parsed.layer_arrays.back().head_size};
}

// The layer parameters are parsed from the configuration, and each "layers" entry's slimmable list
// is read separately in the same order, so list i belongs to layer array i. The parsed post-stack
// head flag is passed on for the constructor to refuse.
std::unique_ptr<DSP> SlimmableWavenetConfig::create(std::vector<float> weights, double expected_sample_rate)
{
    const json& configuration = _wavenet_config();
    wavenet::WaveNetConfig parsed = wavenet::parse_config_json(configuration, expected_sample_rate);

    std::vector<std::vector<int>> allowed;
    for (const auto& layer_array : configuration.at("layers"))
        allowed.push_back(read_allowed_channels(layer_array));

    const auto condition = configuration.find("condition_dsp");
    // A missing or null condition_dsp becomes a null JSON value, which
    // _create_wavenet_for_channels treats as no condition model.
    json condition_config = condition != configuration.end() && !condition->is_null() ? *condition : json();

    return std::make_unique<SlimmableWavenet>(parsed.in_channels, std::move(parsed.layer_arrays), std::move(allowed),
                                              parsed.head_scale, parsed.with_head, std::move(condition_config),
                                              std::move(weights), expected_sample_rate);
}

SlimmableWavenet::SlimmableWavenet(int in_channels, std::vector<LayerArrayParams> layer_arrays,
                                   std::vector<std::vector<int>> per_array_allowed_channels, float head_scale,
                                   bool with_head, nlohmann::json condition_config, std::vector<float> full_weights,
                                   double sample_rate)
    : DSP(in_channels, layer_arrays.empty() ? 0 : layer_arrays.back().head_size, sample_rate),
      _layer_arrays(std::move(layer_arrays)), _per_array_allowed_channels(std::move(per_array_allowed_channels)),
      _in_channels(in_channels), _head_scale(head_scale), _with_head(with_head),
      _condition_config(std::move(condition_config)), _full_weights(std::move(full_weights))
{
    // Validated before any model is built, so _target_for_size can index the lists by array.
    check_allowed_channels(_layer_arrays, _per_array_allowed_channels);
    if (_with_head)
        throw std::runtime_error("SlimmableWavenet: post-stack head is not supported");

    std::vector<int> full;
    for (const auto& params : _layer_arrays)
        full.push_back(params.channels);
    // The full-size model is built up front, so `process` has a model to run and both the audio
    // and the control side start from the full channel counts.
    _active_model = _create_wavenet_for_channels(full);
    _active_channels = full;
    _committed_channels = full;
}

std::vector<int> SlimmableWavenet::_target_for_size(double size) const
{
    // A NaN picks the full size, as 1.0 does. Each array then maps the clamped size to an entry of
    // its own list.
    const double clamped = std::isnan(size) ? 1.0 : std::clamp(size, 0.0, 1.0);
    std::vector<int> target;
    for (std::size_t i = 0; i < _layer_arrays.size(); ++i)
    {
        const std::vector<int>& list = _per_array_allowed_channels[i];
        if (list.empty())
        {
            target.push_back(_layer_arrays[i].channels);
            continue;
        }
        const int count = static_cast<int>(list.size());
        // Example with list {4, 8, 16}: size 0.5 gives floor(3 × 0.5) = 1, so 8 channels. Size 0
        // gives 4. Size 1.0 gives index 3, which is capped at 2, so 16.
        const int index = std::min(count - 1, static_cast<int>(std::floor(count * clamped)));
        target.push_back(list[static_cast<std::size_t>(index)]);
    }
    return target;
}

std::unique_ptr<DSP> SlimmableWavenet::_create_wavenet_for_channels(const std::vector<int>& target) const
{
    // When every array keeps its full count, the stream and parameters are used unchanged, without
    // slicing.
    bool full_size = true;
    for (std::size_t i = 0; i < _layer_arrays.size(); ++i)
        full_size = full_size && target[i] == _layer_arrays[i].channels;

    std::vector<float> stream;
    std::vector<LayerArrayParams> params;
    if (full_size)
    {
        stream = _full_weights;
        params = _layer_arrays;
    }
    else
    {
        // Otherwise the full stream is read front to back in layout order, keeping the leading
        // channels of each block. A stream that is too short or too long throws.
        StreamCursor source(_full_weights);
        const std::size_t count = _layer_arrays.size();
        for (std::size_t i = 0; i < count; ++i)
        {
            const LayerArrayParams& full = _layer_arrays[i];
            refuse_unsliceable(full);
            const int N = full.channels;
            const int B = full.bottleneck;
            const int A = full.condition_size;
            const int H1 = full.head1x1.out_channels;
            const int P = full.head_size;
            const int n = target[i];
            // With a layer1x1, the bottleneck shrinks in proportion to the channels, to at least
            // 1. B 8, N 16 and n 4 give b 2; n 1 gives 0 and so 1. Without a layer1x1, the
            // bottleneck takes the new channel count. The product is formed in long long, so it
            // cannot overflow int.
            const int b = full.layer1x1.active ? std::max(1, static_cast<int>(static_cast<long long>(B) * n / N)) : n;
            // Array i's input is the previous array's new channel count, and its head output is
            // the next array's, so the cut arrays still chain. The first array keeps its input
            // size and the last its head size.
            const int new_input = i == 0 ? full.input_size : target[i - 1];
            const int new_head = i + 1 < count ? target[i + 1] : P;
            // A head1x1 keeps all H1 outputs, so the head rechannel then reads H1 inputs whatever
            // the target.
            const int head_in_full = full.head1x1.active ? H1 : B;
            const int head_in_new = full.head1x1.active ? H1 : b;

            // Input rechannel: N rows of input_size inputs with no bias; the leading n rows and
            // new_input inputs are kept.
            slice_block(source, N, full.input_size, 1, new_input, 1, n, false, stream);
            for (std::size_t l = 0; l < full.dilations.size(); ++l)
            {
                // A gated layer's conv and mixin produce signal and gate halves, and each half is
                // cut to b separately.
                const int G = full.gating_modes[l] == GatingMode::NONE ? 1 : 2;
                const int K = full.kernel_sizes[l];
                if (B > 0)
                {
                    // Dilated conv: each row holds N inputs of K taps, and the leading n inputs
                    // are kept. The mixin after it keeps all A condition inputs.
                    slice_block(source, B * G, N, K, n, G, b, true, stream);
                    if (A > 0)
                        slice_block(source, B * G, A, 1, A, G, b, false, stream);
                }
                if (full.layer1x1.active)
                    slice_block(source, N, B, 1, b, 1, n, true, stream);
                // The head1x1 keeps every output row and drops only the inputs beyond b.
                if (full.head1x1.active)
                    slice_block(source, H1, B, 1, b, 1, H1, true, stream);
                // Read in this order after the layer's other weights. Each entry gives the rows
                // the FiLM modulates, their new width and how many parts they split into.
                const FilmSlot films[] = {{&full.conv_pre_film, N, n, 1},
                                          {&full.conv_post_film, B, b, G},
                                          {&full.input_mixin_pre_film, A, A, 1},
                                          {&full.input_mixin_post_film, B, b, G},
                                          {&full.activation_pre_film, B, b, G},
                                          {&full.activation_post_film, B, b, 1},
                                          {full.layer1x1.active ? &full.layer1x1_post_film : nullptr, N, n, 1},
                                          {full.head1x1.active ? &full.head1x1_post_film : nullptr, H1, H1, 1}};
                for (const FilmSlot& film : films)
                {
                    if (film.params == nullptr || !film.params->active)
                        continue;
                    // A FiLM with shift has scale and shift halves, which doubles the parts.
                    // Example: activation_pre_film over a gated bottleneck of 8 cut to 2, with
                    // shift, has 4 parts of 8 among its 32 rows and keeps rows 0-1, 8-9, 16-17 and
                    // 24-25.
                    const int parts = film.parts * (film.params->shift ? 2 : 1);
                    slice_block(source, film.full_width * parts, A, 1, A, parts, film.new_width, true, stream);
                }
            }
            // Head rechannel: P rows cut to new_head and inputs cut to head_in_new, with biases
            // only when the array has them.
            slice_block(source, P, head_in_full, 1, head_in_new, 1, new_head, full.head_bias, stream);

            // Every other parameter, such as dilations, kernel sizes and gating modes, is copied
            // from the full array.
            LayerArrayParams sliced = full;
            sliced.input_size = new_input;
            sliced.head_size = new_head;
            sliced.channels = n;
            sliced.bottleneck = b;
            params.push_back(std::move(sliced));
        }
        // The one value after the last array is kept as it is. Anything left after it means the
        // stream is longer than this configuration describes.
        source.take(1, 1, stream);
        if (!source.at_end())
            throw std::runtime_error("SlimmableWavenet: weight stream is longer than the full model");
    }

    // Each built model gets its own condition model, loaded afresh from the stored configuration.
    std::unique_ptr<DSP> condition =
        _condition_config.is_null() ? nullptr : wavenet::load_condition_dsp(_condition_config, _in_channels);
    // Uses the rate of the last Reset when it was positive, so a model built later starts at the
    // host's rate.
    const double rate = _reset_sample_rate > 0.0 ? _reset_sample_rate : expected_sample_rate;
    auto model = std::make_unique<wavenet::WaveNet>(_in_channels, params, _head_scale, false, std::nullopt,
                                                    std::move(stream), std::move(condition), rate);
    // Copies the current prewarm flag, so a model built after SetPrewarmOnReset follows it.
    model->SetPrewarmOnReset(prewarm_after_reset);
    return model;
}

void SlimmableWavenet::_settle_staged_()
{
    // Runs under _control_mutex. An empty slot together with a pending size means `process` has
    // taken that model, because dropping a model clears the pending size itself. So the pending
    // size becomes committed.
    if (_pending_channels && std::atomic_load(&_staged) == nullptr)
    {
        _committed_channels = std::move(*_pending_channels);
        _pending_channels.reset();
    }
}

void SlimmableWavenet::SetSlimmableSize(double size)
{
    const std::lock_guard<std::mutex> lock(_control_mutex);
    const std::vector<int> target = _target_for_size(size);
    _settle_staged_();
    // The requested size is already staged, so there is nothing to build.
    if (_pending_channels && *_pending_channels == target)
        return;
    if (target == _committed_channels)
    {
        // Nothing is staged, so the audio thread already runs this size.
        if (!_pending_channels)
            return;
        // Drop the staged model unless the audio thread has just taken it.
        if (std::atomic_exchange(&_staged, std::shared_ptr<StagedSlimModel>()) != nullptr)
        {
            _pending_channels.reset();
            return;
        }
        // The audio thread took the staged model between settling and the exchange, so it now runs
        // the pending size. The committed size must then be built and staged like any other.
        _committed_channels = std::move(*_pending_channels);
        _pending_channels.reset();
    }

    // Built and prewarmed before the slot changes, so a failed build leaves the slot as it was.
    auto record = std::make_shared<StagedSlimModel>();
    record->model = _create_wavenet_for_channels(target);
    record->channels = target;
    // Once Reset has run, the new model is sized, and prewarmed if its flag says so, here on the
    // requesting thread rather than in `process`.
    if (_reset_block_size > 0)
        record->model->Reset(_reset_sample_rate, _reset_block_size);

    // Replaces any staged model that `process` has not taken, and that model is released here. A
    // null `previous` with a pending size means the audio thread took that model, so its size
    // becomes committed.
    const auto previous = std::atomic_exchange(&_staged, record);
    if (previous == nullptr && _pending_channels)
        _committed_channels = std::move(*_pending_channels);
    _pending_channels = target;
}

// Sizes at which some array's choice changes: a list of count entries switches at j / count for j
// from 1 to count − 1, e.g. 1/3 and 2/3 for three entries. The union over all arrays is sorted and
// its duplicates removed. Empty lists and lists of one add nothing.
std::vector<double> SlimmableWavenet::GetSlimmableSizeBreakpoints() const
{
    std::vector<double> breakpoints;
    for (const auto& list : _per_array_allowed_channels)
    {
        const std::size_t count = list.size();
        for (std::size_t j = 1; j < count; ++j)
            breakpoints.push_back(static_cast<double>(j) / static_cast<double>(count));
    }
    std::sort(breakpoints.begin(), breakpoints.end());
    breakpoints.erase(std::unique(breakpoints.begin(), breakpoints.end()), breakpoints.end());
    return breakpoints;
}

void SlimmableWavenet::process(double** input, double** output, int num_frames)
{
    // Takes the staged record, if any, without locking. The emptied slot tells _settle_staged_ and
    // SetSlimmableSize that the model was taken over.
    auto record = std::atomic_exchange(&_staged, std::shared_ptr<StagedSlimModel>());
    if (record)
    {
        // The previously active model is released here, on the audio thread, unless another owner
        // still shares it.
        _active_model = std::move(record->model);
        _active_channels = std::move(record->channels);
    }
    if (_active_model)
    {
        _active_model->process(input, output, num_frames);
        return;
    }
    // Zeroes num_output_channels channels, the last array's head size.
    for (int ch = 0; ch < num_output_channels && num_frames > 0; ++ch)
        std::fill(output[ch], output[ch] + num_frames, 0.0);
}

void SlimmableWavenet::Reset(double sample_rate, int block_size)
{
    const std::lock_guard<std::mutex> lock(_control_mutex);
    // Stored so that models built later by SetSlimmableSize are prepared for the same rate and
    // block size.
    _reset_sample_rate = sample_rate;
    _reset_block_size = block_size;
    if (_active_model)
        _active_model->Reset(sample_rate, block_size);
    // A staged model that is not yet taken is reset too, so the audio thread receives it ready for
    // the new block size.
    if (const auto staged = std::atomic_load(&_staged); staged && staged->model)
        staged->model->Reset(sample_rate, block_size);
}

void SlimmableWavenet::prewarm()
{
    const std::lock_guard<std::mutex> lock(_control_mutex);
    if (_active_model)
        _active_model->prewarm();
    if (const auto staged = std::atomic_load(&_staged); staged && staged->model)
        staged->model->prewarm();
}

void SlimmableWavenet::SetPrewarmOnReset(bool prewarm)
{
    const std::lock_guard<std::mutex> lock(_control_mutex);
    // Kept in the inherited flag, which each model built later copies.
    prewarm_after_reset = prewarm;
    if (_active_model)
        _active_model->SetPrewarmOnReset(prewarm);
    if (const auto staged = std::atomic_load(&_staged); staged && staged->model)
        staged->model->SetPrewarmOnReset(prewarm);
}
} // namespace slimmable_wavenet
} // namespace neural
