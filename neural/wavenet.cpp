/*
 * Builds and runs a conditioned WaveNet. Construction checks the configuration against a memory
 * bound and against itself, builds the layer arrays and an optional post-stack head, and reads one
 * flat weight stream in a fixed order that ends with the head scale. Processing converts the
 * double input into a float condition matrix, optionally passes it through a condition model, and
 * runs the arrays in order. Each array's layers pass residual outputs forward and sum their head
 * rows into an accumulator; the next array seeds its accumulator from the previous array's head
 * outputs. SetMaxBufferSize must run before process gives anything but silence.
 */
#include "neural/wavenet.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "neural/saturating_count.h"

namespace neural
{
namespace wavenet
{
namespace
{
// Row multiplier for the convolution and mixin outputs. Any mode other than NONE doubles the
// bottleneck: bottleneck 8 gives 16 rows. Process later reads only the top bottleneck rows as the
// activated signal.
int gate_factor(GatingMode mode) { return mode == GatingMode::NONE ? 1 : 2; }

// An upper bound of the values that a layer array's weights and histories take: every matrix of a
// layer (the dilated convolution, the mixin, the two pointwise layers and up to eight FiLMs) is at most
// twice the array's widest width square, and a convolution keeps twice its look-back of history.
std::int64_t values_bound(const LayerArrayParams& params)
{
    // Floored at 1 so that a zero or negative size still counts. For example, channels 16,
    // bottleneck 8 and condition 1 give width 16 and square (32·32) = 1024.
    const std::int64_t width = std::max({1, params.channels, params.bottleneck, params.condition_size,
                                         params.input_size, params.head_size, params.head1x1.out_channels});
    const std::int64_t square = saturating_product(2 * width, 2 * width);
    // The head rechannel convolution counts as head_kernel_size squares.
    std::int64_t values = saturating_product(std::max(params.head_kernel_size, 1), square);
    // Only indices present in both lists are counted.
    for (std::size_t l = 0; l < params.kernel_sizes.size() && l < params.dilations.size(); ++l)
    {
        // Floored at 1 so that kernel - 1 below is never negative.
        const std::int64_t kernel = std::max(params.kernel_sizes[l], 1);
        // A negative dilation adds no history instead of subtracting from the bound.
        const std::int64_t dilation = std::max(params.dilations[l], 0);
        // Kernel squares for the dilated convolution plus twelve more for the other matrices.
        // Kernel 3 with square 1024 adds 15·1024 = 15360.
        values = saturating_sum(values, saturating_product(kernel + 12, square));
        // History of 2·dilation·(kernel−1) frames of width rows. Dilation 8, kernel 3 and width 16
        // add 2·8·2·16 = 512.
        values = saturating_sum(values, saturating_product(saturating_product(2 * dilation, kernel - 1), width));
    }
    return values;
}

std::int64_t values_bound(const HeadParams& params)
{
    // Every head convolution is bounded by the widest of its three widths.
    const std::int64_t width = std::max({1, params.in_channels, params.channels, params.out_channels});
    std::int64_t values = 0;
    for (const int kernel_size : params.kernel_sizes)
        values = saturating_sum(values, saturating_product(3L * std::max(kernel_size, 1), width * width));
    return values;
}

// Refuses a configuration whose weights and histories could exceed the bound that histories alone
// have elsewhere, before anything is allocated: a file of a few bytes must not commit gigabytes.
void check_values_bound(const std::vector<LayerArrayParams>& layer_arrays, const std::optional<HeadParams>& head)
{
    // Runs from the constructor before any layer is built, so a refused configuration allocates
    // nothing.
    std::int64_t values = head ? values_bound(*head) : 0;
    for (const auto& params : layer_arrays)
        values = saturating_sum(values, values_bound(params));
    if (values > kMaxHistoryValues)
        throw std::runtime_error("WaveNet: the configuration needs more memory than a model may take");
}

// Lets Conv1D members and vector entries be created already sized, from member initializer lists
// and push_back.
Conv1D sized_conv(int in_channels, int out_channels, int kernel_size, bool bias, int dilation, int groups)
{
    Conv1D conv;
    conv.set_size_(in_channels, out_channels, kernel_size, bias, dilation, groups);
    return conv;
}

// An inactive slot stays null. Every loop over the FiLM slots skips null ones, so an inactive FiLM
// reads no weights and takes no buffers.
std::unique_ptr<FiLM> make_film(int condition_dim, int modulated_width, const _FiLMParams& params)
{
    if (!params.active)
        return nullptr;
    return std::make_unique<FiLM>(condition_dim, modulated_width, params.shift, params.groups);
}

// Sizes a condition model the way its own Reset would (a container or slimmable model sizes its inner
// model only there) but leaves the warming up to the WaveNet's prewarm, which already counts it.
void size_condition_model(DSP& model, double sample_rate, int size)
{
    // The flag is turned off only for this Reset and restored on both the normal and the throwing
    // path, so the condition model keeps its own setting.
    const bool prewarm = model.GetPrewarmOnReset();
    model.SetPrewarmOnReset(false);
    try
    {
        model.Reset(sample_rate, size);
    }
    catch (...)
    {
        model.SetPrewarmOnReset(prewarm);
        throw;
    }
    model.SetPrewarmOnReset(prewarm);
}

// Modulates `signal` in place when the slot holds a FiLM.
void apply_film(const std::unique_ptr<FiLM>& film, FiLM::InOutView signal, const Matrix& condition, int num_frames)
{
    if (film)
        film->Process_(signal, condition, num_frames);
}

// Kernel size, dilation, activation, gating mode and secondary activation come from entry i of
// their lists; everything else is shared by the whole array. The caller iterates over
// dilations.size(), so each of those five lists needs at least that many entries.
LayerParams cut_layer_params(const LayerArrayParams& params, std::size_t i)
{
    return LayerParams{params.condition_size,
                       params.channels,
                       params.bottleneck,
                       params.kernel_sizes[i],
                       params.dilations[i],
                       params.activation_configs[i],
                       params.gating_modes[i],
                       params.groups_input,
                       params.groups_input_mixin,
                       params.layer1x1,
                       params.head1x1,
                       params.secondary_activation_configs[i],
                       params.conv_pre_film,
                       params.conv_post_film,
                       params.input_mixin_pre_film,
                       params.input_mixin_post_film,
                       params.activation_pre_film,
                       params.activation_post_film,
                       params.layer1x1_post_film,
                       params.head1x1_post_film};
}

// Called in the WaveNet initializer list, so an empty array list throws before the DSP base is
// built and before the constructor body calls back(). A post-stack head sets the output width;
// otherwise the last array's head_size does.
int output_channels(const std::vector<LayerArrayParams>& layer_arrays, bool with_head,
                    const std::optional<HeadParams>& head_params)
{
    if (layer_arrays.empty())
        throw std::runtime_error("WaveNet requires at least one layer array");
    if (with_head && head_params)
        return head_params->out_channels;
    return layer_arrays.back().head_size;
}

std::string condition_input_mismatch(int in_channels, int condition_inputs)
{
    return "input channels of WaveNet (" + std::to_string(in_channels) +
           ") don't match input channels of condition DSP (" + std::to_string(condition_inputs) + "!\n";
}

// For example, mismatch("input_size", 1, 8, "channels of preceding layer", 16) gives "input_size
// of layer 1 (8) doesn't match channels of preceding layer (16)".
std::string mismatch(const std::string& what, std::size_t index, int value, const std::string& other, int expected)
{
    return what + " of layer " + std::to_string(index) + " (" + std::to_string(value) + ") doesn't match " + other +
           " (" + std::to_string(expected) + ")";
}
} // namespace

namespace detail
{
// The convolution maps channels to g·bottleneck rows and the mixin maps condition_size to the same
// width, so their outputs can be summed in _conv_sum. With no head 1x1 and no gating, _conv_sum
// has exactly bottleneck rows. GetHeadOutput then returns it directly, and no copy into
// _output_head is made.
Layer::Layer(const LayerParams& params)
    : _conv(sized_conv(params.channels, gate_factor(params.gating_mode) * params.bottleneck, params.kernel_size, true,
                       params.dilation, params.groups_input)),
      _input_mixin(params.condition_size, gate_factor(params.gating_mode) * params.bottleneck, false,
                   params.groups_input_mixin),
      _activation(activations::Activation::get_activation(params.activation_config)), _gating_mode(params.gating_mode),
      _bottleneck(params.bottleneck),
      _head_from_conv_sum(!params.head1x1.active && params.gating_mode == GatingMode::NONE)
{
    const int g = gate_factor(params.gating_mode);
    const int gated_width = g * params.bottleneck;

    // The residual 1x1 maps the activated bottleneck rows back to channels, so they can be added
    // to the layer input.
    if (params.layer1x1.active)
    {
        _layer1x1 = std::make_unique<Conv1x1>(params.bottleneck, params.channels, true, params.layer1x1.groups);
    }
    else
    {
        // Without the residual 1x1 the constructor demands matching widths. Its post-FiLM would
        // have nothing to modulate, so it is refused as well.
        if (params.bottleneck != params.channels)
            throw std::invalid_argument("When layer1x1.active is false, bottleneck (" +
                                        std::to_string(params.bottleneck) + ") must equal channels (" +
                                        std::to_string(params.channels) + ")");
        if (params.layer1x1_post_film.active)
            throw std::invalid_argument("layer1x1_post_film cannot be active when layer1x1 is not active");
    }

    // The head 1x1 narrows or widens the activated rows to head1x1.out_channels before they reach
    // the array's head accumulator.
    if (params.head1x1.active)
        _head1x1 =
            std::make_unique<Conv1x1>(params.bottleneck, params.head1x1.out_channels, true, params.head1x1.groups);
    else if (params.head1x1_post_film.active)
        throw std::invalid_argument("Do not use post-head 1x1 FiLM if there is no head 1x1");

    // Only GATED and BLENDED use the secondary activation, and both combine it with the primary
    // one over bottleneck rows. NONE builds neither object and applies _activation directly.
    if (params.gating_mode == GatingMode::GATED)
        _gating_activation = std::make_unique<gating_activations::GatingActivation>(
            _activation, activations::Activation::get_activation(params.secondary_activation_config),
            params.bottleneck);
    else if (params.gating_mode == GatingMode::BLENDED)
        _blending_activation = std::make_unique<gating_activations::BlendingActivation>(
            _activation, activations::Activation::get_activation(params.secondary_activation_config),
            params.bottleneck);

    const int condition = params.condition_size;
    // Each FiLM's width is the width of the signal it modulates. Pre-conv sees the channels-wide
    // input; post-conv, post-mixin and pre-activation see the gated width. The mixin pre-FiLM
    // modulates the condition itself, and post-activation sees only the top bottleneck rows.
    _conv_pre_film = make_film(condition, params.channels, params.conv_pre_film);
    _conv_post_film = make_film(condition, gated_width, params.conv_post_film);
    _input_mixin_pre_film = make_film(condition, condition, params.input_mixin_pre_film);
    _input_mixin_post_film = make_film(condition, gated_width, params.input_mixin_post_film);
    _activation_pre_film = make_film(condition, gated_width, params.activation_pre_film);
    _activation_post_film = make_film(condition, params.bottleneck, params.activation_post_film);
    // These two slots are built only when their convolution exists. The checks above have already
    // thrown if one was requested without it.
    if (_layer1x1)
        _layer1x1_post_film = make_film(condition, params.channels, params.layer1x1_post_film);
    if (_head1x1)
        _head1x1_post_film = make_film(condition, params.head1x1.out_channels, params.head1x1_post_film);
}

// Gives the row count of _output_head, and hence what the layer adds to its array's head
// accumulator.
int Layer::GetHeadOutputChannels() const { return _head1x1 ? _head1x1->get_out_channels() : _bottleneck; }

// Counts the same parts that set_weights_ reads, so the constructor can check the stream length
// before any reading begins.
long Layer::GetNumWeights() const
{
    long count = _conv.GetNumWeights() + _input_mixin.GetNumWeights();
    if (_layer1x1)
        count += _layer1x1->GetNumWeights();
    if (_head1x1)
        count += _head1x1->GetNumWeights();
    for (const auto* film : {&_conv_pre_film, &_conv_post_film, &_input_mixin_pre_film, &_input_mixin_post_film,
                             &_activation_pre_film, &_activation_post_film, &_layer1x1_post_film, &_head1x1_post_film})
        if (*film)
            count += (*film)->GetNumWeights();
    return count;
}

// Each part advances the shared iterator by its own count. The order here (conv, mixin, residual
// 1x1, head 1x1, then the FiLM slots in fixed order) is the layout of a layer's weights in the
// stream, so it must not change.
void Layer::set_weights_(std::vector<float>::iterator& weights)
{
    _conv.set_weights_(weights);
    _input_mixin.set_weights_(weights);
    if (_layer1x1)
        _layer1x1->set_weights_(weights);
    if (_head1x1)
        _head1x1->set_weights_(weights);
    for (auto* film : {&_conv_pre_film, &_conv_post_film, &_input_mixin_pre_film, &_input_mixin_post_film,
                       &_activation_pre_film, &_activation_post_film, &_layer1x1_post_film, &_head1x1_post_film})
        if (*film)
            (*film)->set_weights_(weights);
}

// Buffers hold max_frames columns; each call of Process then writes only the first num_frames of
// them.
void Layer::SetMaxBufferSize(int max_frames)
{
    _conv.SetMaxBufferSize(max_frames);
    _input_mixin.SetMaxBufferSize(max_frames);
    // g·bottleneck rows, matching both the convolution and the mixin outputs.
    _conv_sum.setZero(_conv.get_out_channels(), max_frames);
    if (_layer1x1)
        _layer1x1->SetMaxBufferSize(max_frames);
    // Rows equal the layer's channels, since the residual output feeds the next layer's
    // convolution.
    _output_next_layer.setZero(_conv.get_in_channels(), max_frames);
    _output_head.setZero(GetHeadOutputChannels(), max_frames);
    if (_head1x1)
        _head1x1->SetMaxBufferSize(max_frames);
    for (auto* film : {&_conv_pre_film, &_conv_post_film, &_input_mixin_pre_film, &_input_mixin_post_film,
                       &_activation_pre_film, &_activation_post_film, &_layer1x1_post_film, &_head1x1_post_film})
        if (*film)
            (*film)->SetMaxBufferSize(max_frames);
}

// Every step works on the first num_frames columns only. Gating leaves the activated signal in the
// top bottleneck rows of _conv_sum, which both 1x1 convolutions read.
void Layer::Process(const Matrix& input, const Matrix& condition, int num_frames)
{
    const int n = num_frames;
    if (_conv_pre_film)
    {
        // The FiLM writes to its own buffer and leaves input untouched, because the residual sum
        // at the end still needs the unmodulated input.
        _conv_pre_film->Process(input, condition, n);
        _conv.Process(_conv_pre_film->GetOutput(), n);
    }
    else
    {
        _conv.Process(input, n);
    }
    apply_film(_conv_post_film, _conv.GetOutput(), condition, n);

    if (_input_mixin_pre_film)
    {
        // The mixin pre-FiLM modulates the condition using the condition itself as its control
        // signal.
        _input_mixin_pre_film->Process(condition, condition, n);
        _input_mixin.process_(_input_mixin_pre_film->GetOutput(), n);
    }
    else
    {
        _input_mixin.process_(condition, n);
    }
    apply_film(_input_mixin_post_film, _input_mixin.GetOutput(), condition, n);

    // Both terms have g·bottleneck rows by construction, so the sum covers all of _conv_sum.
    _conv_sum.leftCols(n) = _conv.GetOutput().leftCols(n) + _input_mixin.GetOutput().leftCols(n);
    apply_film(_activation_pre_film, _conv_sum, condition, n);

    switch (_gating_mode)
    {
        case GatingMode::NONE:
            // With no gating, _conv_sum has exactly bottleneck rows, so the whole matrix is
            // activated in place.
            _activation->apply(_conv_sum.leftCols(n));
            apply_film(_activation_post_film, _conv_sum, condition, n);
            break;
        case GatingMode::GATED:
            // The gating object reads all 2·bottleneck rows, but the post-FiLM modulates only the
            // top bottleneck rows, where the result lies.
            _gating_activation->apply(_conv_sum, n);
            apply_film(_activation_post_film, _conv_sum.topRows(_bottleneck), condition, n);
            break;
        case GatingMode::BLENDED:
            _blending_activation->apply(_conv_sum, n);
            apply_film(_activation_post_film, _conv_sum.topRows(_bottleneck), condition, n);
            break;
    }
    // A block view into _conv_sum, not a copy, so later changes to _conv_sum would show through
    // it.
    const auto activated = _conv_sum.topRows(_bottleneck);

    if (_layer1x1)
    {
        _layer1x1->process_(activated, n);
        apply_film(_layer1x1_post_film, _layer1x1->GetOutput(), condition, n);
    }

    // The head row source depends on the case. With a head 1x1, its (possibly FiLMed) output is
    // copied. Otherwise, under gating, the top bottleneck rows are copied, because _conv_sum is
    // twice that tall. Without gating, nothing is copied and GetHeadOutput hands out _conv_sum
    // itself.
    if (_head1x1)
    {
        _head1x1->process_(activated, n);
        apply_film(_head1x1_post_film, _head1x1->GetOutput(), condition, n);
        _output_head.leftCols(n) = _head1x1->GetOutput().leftCols(n);
    }
    else if (!_head_from_conv_sum)
    {
        _output_head.leftCols(n) = activated.leftCols(n);
    }

    // The residual connection: without the 1x1, the input passes through unchanged to the next
    // layer.
    if (_layer1x1)
        _output_next_layer.leftCols(n) = input.leftCols(n) + _layer1x1->GetOutput().leftCols(n);
    else
        _output_next_layer.leftCols(n) = input.leftCols(n);
}

// The rechannel maps input_size to channels without bias. The head input width is the head 1x1
// width when active, else the bottleneck, and every layer's head rows must match it. The head
// rechannel is a Conv1D with head_kernel_size taps, dilation 1 and optional bias.
LayerArray::LayerArray(const LayerArrayParams& params)
    : _rechannel(params.input_size, params.channels, false, 1),
      _head_input_size(params.head1x1.active ? params.head1x1.out_channels : params.bottleneck)
{
    for (std::size_t i = 0; i < params.dilations.size(); ++i)
        _layers.emplace_back(cut_layer_params(params, i));
    _head_rechannel.set_size_(_head_input_size, params.head_size, params.head_kernel_size, params.head_bias, 1, 1);
}

long LayerArray::GetNumWeights() const
{
    long count = _rechannel.GetNumWeights() + _head_rechannel.GetNumWeights();
    for (const auto& layer : _layers)
        count += layer.GetNumWeights();
    return count;
}

// The array's slice of the weight stream: rechannel, then each layer in order, then the head
// rechannel.
void LayerArray::set_weights_(std::vector<float>::iterator& weights)
{
    _rechannel.set_weights_(weights);
    for (auto& layer : _layers)
        layer.set_weights_(weights);
    _head_rechannel.set_weights_(weights);
}

void LayerArray::SetMaxBufferSize(int max_frames)
{
    _rechannel.SetMaxBufferSize(max_frames);
    _head_rechannel.SetMaxBufferSize(max_frames);
    for (auto& layer : _layers)
        layer.SetMaxBufferSize(max_frames);
    // Reads the first layer, so an array needs at least one dilation entry.
    _layer_outputs.setZero(_layers.front().GetChannels(), max_frames);
    _head_inputs.setZero(_head_input_size, max_frames);
}

// Rechannels the input, chains the layers through their residual outputs, and adds each layer's
// head rows to _head_inputs. The head rechannel then reduces the accumulated sum. Whatever the
// caller left in _head_inputs is the starting value of that sum.
void LayerArray::ProcessInner(const Matrix& layer_inputs, const Matrix& condition, int num_frames)
{
    const int n = num_frames;
    _rechannel.process_(layer_inputs, n);
    // A pointer lets each layer read the previous layer's residual buffer without copying it.
    const Matrix* input = &_rechannel.GetOutput();
    for (auto& layer : _layers)
    {
        layer.Process(*input, condition, n);
        _head_inputs.leftCols(n) += layer.GetHeadOutput().leftCols(n);
        input = &layer.GetOutputNextLayer();
    }
    _layer_outputs.leftCols(n) = input->leftCols(n);
    // The last layer's residual output becomes this array's layer output for the next array.
    _head_rechannel.Process(_head_inputs, n);
}

// Chains the convolutions as follows: the first reads in_channels, the last writes out_channels,
// and the rest use channels. Kernel sizes {3, 1} with in 4, channels 8 and out 1 give a 4→8
// convolution of 3 taps, then an 8→1 convolution of 1 tap. A single kernel maps in_channels
// straight to out_channels.
Head::Head(const HeadParams& params) : _in_channels(params.in_channels), _out_channels(params.out_channels)
{
    if (params.kernel_sizes.empty())
        throw std::runtime_error("WaveNet Head: kernel_sizes must be non-empty");
    for (std::size_t i = 0; i < params.kernel_sizes.size(); ++i)
    {
        const int kernel_size = params.kernel_sizes[i];
        if (kernel_size < 1)
            throw std::runtime_error("WaveNet Head: kernel_sizes entries must be >= 1");
        const bool last = i + 1 == params.kernel_sizes.size();
        const int out_width = last ? params.out_channels : params.channels;
        const int in_width = i == 0 ? params.in_channels : params.channels;
        // Each convolution gets its own activation object from the same configuration. A
        // configuration that yields none is refused.
        auto activation = activations::Activation::get_activation(params.activation);
        if (!activation)
            throw std::runtime_error("WaveNet Head: unsupported activation for post-stack head");
        _layers.push_back(sized_conv(in_width, out_width, kernel_size, true, 1, 1));
        _activations.push_back(std::move(activation));
    }
}

long Head::GetNumWeights() const
{
    long count = 0;
    for (const auto& conv : _layers)
        count += conv.GetNumWeights();
    return count;
}

void Head::set_weights_(std::vector<float>::iterator& weights)
{
    for (auto& conv : _layers)
        conv.set_weights_(weights);
}

void Head::SetMaxBufferSize(int max_frames)
{
    for (auto& conv : _layers)
        conv.SetMaxBufferSize(max_frames);
}

// Frames of look-back the head adds to the model's receptive field. Kernels {3, 1} add 2 + 0 = 2.
int Head::GetReceptiveSpan() const
{
    int span = 0;
    for (const auto& conv : _layers)
        span += conv.get_kernel_size() - 1;
    return span;
}

// The activation runs in place, so the caller's input matrix and each convolution's output are
// overwritten before the next convolution reads them. The matrices are column-major, so
// rows·num_frames contiguous floats from data() are exactly the first num_frames columns.
void Head::Process(Matrix& input, int num_frames)
{
    Matrix* signal = &input;
    for (std::size_t k = 0; k < _layers.size(); ++k)
    {
        _activations[k]->apply(signal->data(), static_cast<long>(signal->rows()) * num_frames);
        _layers[k].Process(*signal, num_frames);
        signal = &_layers[k].GetOutput();
    }
}
} // namespace detail

// Validation runs in this order: memory bound, condition model inputs, head options, then each
// array as it is built, and finally the weights. Every array check can therefore read the arrays
// already built.
WaveNet::WaveNet(int in_channels, const std::vector<LayerArrayParams>& layer_array_params, float head_scale,
                 bool with_head, std::optional<HeadParams> head_params, std::vector<float> weights,
                 std::unique_ptr<DSP> condition_dsp, double sample_rate)
    : DSP(in_channels, output_channels(layer_array_params, with_head, head_params), sample_rate),
      _condition_dsp(std::move(condition_dsp)), _head_scale(head_scale)
{
    check_values_bound(layer_array_params, head_params);
    if (_condition_dsp && _condition_dsp->GetNumInputChannels() != in_channels)
        throw std::runtime_error(condition_input_mismatch(in_channels, _condition_dsp->GetNumInputChannels()));

    // Safe because output_channels in the initializer list has already refused an empty list.
    const int last_head_size = layer_array_params.back().head_size;
    if (with_head)
    {
        if (!head_params)
            throw std::runtime_error("WaveNet: with_head is true but head configuration is missing");
        if (head_params->in_channels != last_head_size)
            throw std::runtime_error("WaveNet head in_channels (" + std::to_string(head_params->in_channels) +
                                     ") must match last layer array head_size (" + std::to_string(last_head_size) +
                                     ")");
        _post_stack_head = std::make_unique<detail::Head>(*head_params);
    }
    else if (head_params)
    {
        throw std::runtime_error("WaveNet: head configuration provided but with_head is false");
    }

    for (std::size_t i = 0; i < layer_array_params.size(); ++i)
    {
        const LayerArrayParams& params = layer_array_params[i];
        if (_condition_dsp && params.condition_size != _condition_dsp->GetNumOutputChannels())
            throw std::runtime_error("condition_size of layer " + std::to_string(i) + " (" +
                                     std::to_string(params.condition_size) +
                                     ") doesn't match output channels of condition DSP (" +
                                     std::to_string(_condition_dsp->GetNumOutputChannels()) + "!\n");
        // Built before the checks that follow, because _check_layer_array_ reads this array's head
        // input width. A throw discards it together with the half-built WaveNet.
        _layer_arrays.emplace_back(params);
        // Array i's channels must equal the head_size of array i−1.
        if (i > 0 && params.channels != layer_array_params[i - 1].head_size)
            throw std::runtime_error("channels of layer " + std::to_string(i) + " (" + std::to_string(params.channels) +
                                     ") doesn't match head_size of preceding layer (" +
                                     std::to_string(layer_array_params[i - 1].head_size) + "!\n");
        _check_layer_array_(i, params);
    }

    _load_weights_(weights);

    // Starts from the condition model's prewarm, or 1 without one. It adds (kernel−1)·dilation per
    // layer, head_kernel_size−1 per array, and the post-head span. One array with kernel 3,
    // dilations {1, 2, 4}, head kernel 1 and no condition model gives 1 + 2 + 4 + 8 + 0 = 15. The
    // sum is kept in long long so it can be checked against the int range.
    long long prewarm = _condition_dsp ? _condition_dsp->GetPrewarmSamples() : 1;
    for (const auto& params : layer_array_params)
    {
        for (std::size_t l = 0; l < params.dilations.size(); ++l)
            prewarm += static_cast<long long>(params.kernel_sizes[l] - 1) * params.dilations[l];
        prewarm += params.head_kernel_size - 1;
    }
    if (_post_stack_head)
        prewarm += _post_stack_head->GetReceptiveSpan();
    if (prewarm > std::numeric_limits<int>::max())
        throw std::runtime_error("WaveNet: receptive field too long");
    _prewarm_samples = static_cast<int>(prewarm);

    // Sized once here, so that processing in pieces only rewrites entries and never allocates.
    _piece_input_ptrs.resize(static_cast<std::size_t>(num_input_channels));
    _piece_output_ptrs.resize(static_cast<std::size_t>(num_output_channels));
}

// The shapes that processing copies and sums between arrays must agree; refusing them here keeps
// every block operation inside its matrices.
void WaveNet::_check_layer_array_(std::size_t index, const LayerArrayParams& params) const
{
    // The first array's rechannel reads the input matrix directly, so it must expect that many
    // rows.
    if (index == 0 && params.input_size != num_input_channels)
        throw std::runtime_error(
            mismatch("input_size", index, params.input_size, "input channels of WaveNet", num_input_channels));
    // Without a condition model the condition is the input itself, so condition_size must equal
    // the input width.
    if (!_condition_dsp && params.condition_size != num_input_channels)
        throw std::runtime_error(
            mismatch("condition_size", index, params.condition_size, "input channels of WaveNet", num_input_channels));
    if (index > 0)
    {
        const detail::LayerArray& previous_array = _layer_arrays[index - 1];
        const int previous_channels = previous_array.GetChannels();
        // Later arrays read the previous array's layer outputs, which have its channels rows.
        if (params.input_size != previous_channels)
            throw std::runtime_error(
                mismatch("input_size", index, params.input_size, "channels of preceding layer", previous_channels));
        const int previous_head_size = previous_array.GetHeadSize();
        // _process_block_ seeds this array's head accumulator with the previous array's head
        // outputs, so the two widths must agree.
        if (_layer_arrays[index].GetHeadInputSize() != previous_head_size)
            throw std::runtime_error(mismatch("head input size", index, _layer_arrays[index].GetHeadInputSize(),
                                              "head_size of preceding layer", previous_head_size));
    }
}

void WaveNet::_load_weights_(std::vector<float>& weights)
{
    // Starts at 1 for the head scale, which is the last value of the stream. Arrays needing 100
    // and 20 weights plus a post-head of 12 need 133 values.
    long needed = 1;
    for (const auto& array : _layer_arrays)
        needed += array.GetNumWeights();
    if (_post_stack_head)
        needed += _post_stack_head->GetNumWeights();
    const long provided = static_cast<long>(weights.size());
    // Counted before any layer reads, so that no reader runs past the end of a short stream.
    if (provided < needed)
        throw std::runtime_error("Weight mismatch: provided " + std::to_string(provided) +
                                 " weights, but the model expects more.");
    // Excess weights are refused too; the stream must match exactly.
    if (provided > needed)
        throw std::runtime_error("Weight mismatch: assigned " + std::to_string(needed) + " weights, but " +
                                 std::to_string(provided) + " were provided.");
    auto it = weights.begin();
    for (auto& array : _layer_arrays)
        array.set_weights_(it);
    if (_post_stack_head)
        _post_stack_head->set_weights_(it);
    // Because the count is exact, the iterator now points at the final value. This value replaces
    // the head_scale passed to the constructor.
    _head_scale = *it;
}

void WaveNet::SetPrewarmOnReset(bool prewarm)
{
    // Also forwarded to the condition model, so one flag governs both.
    prewarm_after_reset = prewarm;
    if (_condition_dsp)
        _condition_dsp->SetPrewarmOnReset(prewarm);
}

// Sizes every buffer for blocks of up to size frames and sizes the condition model. The condition
// model runs at the reset sample rate if one has been set, else at the expected rate. A size of 0
// leaves the model producing silence.
void WaveNet::SetMaxBufferSize(int size)
{
    if (size < 0)
        throw std::invalid_argument("WaveNet: buffer size must not be negative");
    // Unusable until every buffer has its new size.
    max_block_size = 0;
    const int condition_dim = _get_condition_dim();
    _condition_input.setZero(condition_dim, size);
    if (_condition_dsp)
    {
        size_condition_model(*_condition_dsp, has_reset_sample_rate ? reset_sample_rate : expected_sample_rate, size);
        const int condition_outputs = _condition_dsp->GetNumOutputChannels();
        _condition_output.setZero(condition_outputs, size);
        // One double buffer per channel, because the condition model's process takes arrays of
        // channel pointers.
        _condition_dsp_input_buffers.resize(static_cast<std::size_t>(condition_dim));
        _condition_dsp_output_buffers.resize(static_cast<std::size_t>(condition_outputs));
        // Pointers are collected only after each resize, because a resize may move a vector's
        // storage and leave older pointers dangling.
        _condition_dsp_input_ptrs.clear();
        _condition_dsp_output_ptrs.clear();
        for (auto& buffer : _condition_dsp_input_buffers)
        {
            buffer.resize(static_cast<std::size_t>(size));
            _condition_dsp_input_ptrs.push_back(buffer.data());
        }
        for (auto& buffer : _condition_dsp_output_buffers)
        {
            buffer.resize(static_cast<std::size_t>(size));
            _condition_dsp_output_ptrs.push_back(buffer.data());
        }
    }
    else
    {
        // Without a condition model the condition output is a copy of the condition input, with
        // the same rows.
        _condition_output.setZero(condition_dim, size);
    }
    for (auto& array : _layer_arrays)
        array.SetMaxBufferSize(size);
    if (_post_stack_head)
    {
        _post_stack_head->SetMaxBufferSize(size);
        // Rows equal the last array's head size, the signal that the post-stack head reads.
        _post_stack_head_input.setZero(_layer_arrays.back().GetHeadSize(), size);
    }
    // Set last, so that a throw in any step above leaves max_block_size at 0, and process then
    // writes silence instead of using half-sized buffers.
    max_block_size = size;
}

// Empty or negative requests do nothing. Blocks longer than the prepared size run in consecutive
// pieces through offset channel pointers. With capacity 64, 150 frames run as 64, 64 and 22 frames
// starting at 0, 64 and 128. The layers keep their history across pieces.
void WaveNet::process(double** input, double** output, int num_frames)
{
    if (num_frames <= 0)
        return;
    const int capacity = max_block_size;
    if (capacity <= 0)
    {
        for (int ch = 0; ch < num_output_channels; ++ch)
            std::fill(output[ch], output[ch] + num_frames, 0.0);
        return;
    }
    if (num_frames <= capacity)
    {
        _process_block_(input, output, num_frames);
        return;
    }
    for (int start = 0; start < num_frames; start += capacity)
    {
        for (int ch = 0; ch < num_input_channels; ++ch)
            _piece_input_ptrs[static_cast<std::size_t>(ch)] = input[ch] + start;
        for (int ch = 0; ch < num_output_channels; ++ch)
            _piece_output_ptrs[static_cast<std::size_t>(ch)] = output[ch] + start;
        _process_block_(_piece_input_ptrs.data(), _piece_output_ptrs.data(), std::min(capacity, num_frames - start));
    }
}

// The first array's head accumulator is zeroed; each later one starts from the previous array's
// head outputs. The final head output is scaled by the head scale. With a post-stack head, the
// scaling is applied before the head runs.
void WaveNet::_process_block_(double** input, double** output, int num_frames)
{
    const int n = num_frames;
    _set_condition_array(input, n);
    _process_condition(n);

    for (std::size_t i = 0; i < _layer_arrays.size(); ++i)
    {
        detail::LayerArray& array = _layer_arrays[i];
        if (i == 0)
        {
            // Zeroes all columns, including those beyond n that this block never reads.
            array.GetHeadInputs().setZero();
            array.ProcessInner(_condition_input, _condition_output, n);
        }
        else
        {
            const detail::LayerArray& previous = _layer_arrays[i - 1];
            array.GetHeadInputs().leftCols(n) = previous.GetHeadOutputs().leftCols(n);
            array.ProcessInner(previous.GetLayerOutputs(), _condition_output, n);
        }
    }

    const Matrix& head_output = _layer_arrays.back().GetHeadOutputs();
    if (!_post_stack_head)
    {
        for (int ch = 0; ch < num_output_channels; ++ch)
            for (int t = 0; t < n; ++t)
                output[ch][t] = static_cast<double>(_head_scale * head_output(ch, t));
        return;
    }
    _post_stack_head_input.leftCols(n) = _head_scale * head_output.leftCols(n);
    _post_stack_head->Process(_post_stack_head_input, n);
    const Matrix& final_output = _post_stack_head->GetOutput();
    for (int ch = 0; ch < num_output_channels; ++ch)
        for (int t = 0; t < n; ++t)
            output[ch][t] = static_cast<double>(final_output(ch, t));
}

// Converts the first num_frames samples of each input channel to float in the condition input
// matrix.
void WaveNet::_set_condition_array(double** input, int num_frames)
{
    for (int ch = 0; ch < num_input_channels; ++ch)
        for (int t = 0; t < num_frames; ++t)
            _condition_input(ch, t) = static_cast<float>(input[ch][t]);
}

// Without a condition model, the condition is the input copied unchanged. Otherwise the float rows
// go into double buffers, through the condition model, and back to float rows of
// _condition_output.
void WaveNet::_process_condition(int num_frames)
{
    if (!_condition_dsp)
    {
        _condition_output.leftCols(num_frames) = _condition_input.leftCols(num_frames);
        return;
    }
    const int condition_dim = _get_condition_dim();
    for (int ch = 0; ch < condition_dim; ++ch)
        for (int t = 0; t < num_frames; ++t)
            _condition_dsp_input_buffers[static_cast<std::size_t>(ch)][static_cast<std::size_t>(t)] =
                static_cast<double>(_condition_input(ch, t));
    _condition_dsp->process(_condition_dsp_input_ptrs.data(), _condition_dsp_output_ptrs.data(), num_frames);
    const int outputs = _condition_dsp->GetNumOutputChannels();
    for (int ch = 0; ch < outputs; ++ch)
        for (int t = 0; t < num_frames; ++t)
            _condition_output(ch, t) = static_cast<float>(
                _condition_dsp_output_buffers[static_cast<std::size_t>(ch)][static_cast<std::size_t>(t)]);
}

// The input count is read from the model's description and checked before get_dsp builds anything,
// so a mismatched condition model is never constructed.
std::unique_ptr<DSP> load_condition_dsp(const nlohmann::json& model, const int in_channels)
{
    const int condition_inputs = channel_counts_of(model).inputs;
    if (condition_inputs != in_channels)
        throw std::runtime_error(condition_input_mismatch(in_channels, condition_inputs));
    return get_dsp(model);
}

// The condition model is built only when the configuration names one. The weights are moved into
// the WaveNet, which checks their count.
std::unique_ptr<DSP> WaveNetConfig::create(std::vector<float> weights, double expected_sample_rate)
{
    std::unique_ptr<DSP> condition =
        condition_dsp == nullptr ? nullptr : load_condition_dsp(*condition_dsp, in_channels);
    return std::make_unique<WaveNet>(in_channels, layer_arrays, head_scale, with_head, std::move(head_params),
                                     std::move(weights), std::move(condition), expected_sample_rate);
}

// Uses the same output rule as the constructor, so it also throws for an empty array list.
ChannelCounts WaveNetConfig::channel_counts() const
{
    return {in_channels, output_channels(layer_arrays, with_head, head_params)};
}
} // namespace wavenet
} // namespace neural
