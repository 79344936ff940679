/*
 * Runs one of several complete single-channel models, chosen by a size value, and builds that
 * container from a "SlimmableContainer" configuration whose `create` checks and builds each listed
 * model. The audio thread's `process` and a size-changing thread coordinate through two atomics:
 * `process` announces in running_index the submodel it runs, and SetSlimmableSize, holding the
 * mutex, waits until that announcement no longer names the submodel it is about to reset before
 * publishing it in active_index. Reset records the sample rate so that a later switch resets the
 * new submodel with it.
 */
#include "neural/container.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace neural
{
namespace container
{
namespace
{
// Registers the parser as "SlimmableContainer" during static initialization.
const ConfigParserHelper kRegistration("SlimmableContainer", create_config);

constexpr const char* kOneChannelOnly = "ContainerModel: every submodel must have one input and one output channel";

// Streams the rate with default formatting, so 48000 reads "48000" where std::to_string would give
// "48000.000000".
std::string format_rate(const double rate)
{
    std::ostringstream text;
    text << rate;
    return text.str();
}
} // namespace

ContainerModel::ContainerModel(std::vector<Submodel> submodels_, const double expectedSampleRate)
    : DSP(1, 1, expectedSampleRate), submodels(std::move(submodels_)), active_index(0)
{
    if (submodels.empty())
        throw std::runtime_error("ContainerModel: no submodels provided");
    // Thresholds must rise strictly, so {0.5, 0.5} throws.
    for (std::size_t i = 1; i < submodels.size(); ++i)
        if (submodels[i - 1].max_value >= submodels[i].max_value)
            throw std::runtime_error("ContainerModel: submodels must be sorted by ascending max_value");
    if (submodels.back().max_value < 1.0)
        throw std::runtime_error("ContainerModel: last submodel max_value must be >= 1.0");
    for (const Submodel& submodel : submodels)
    {
        // The container hands its callers' single channel on unchanged.
        if (!submodel.model || submodel.model->GetNumInputChannels() != 1 ||
            submodel.model->GetNumOutputChannels() != 1)
            throw std::runtime_error(kOneChannelOnly);
    }
    // -1.0 marks an unknown rate: a container without one checks nothing, and a submodel without
    // one passes.
    if (expectedSampleRate != -1.0)
        for (const Submodel& submodel : submodels)
        {
            const double rate = submodel.model->GetExpectedSampleRate();
            if (rate != expectedSampleRate && rate != -1.0)
                throw std::runtime_error("ContainerModel: submodel sample rate mismatch (expected " +
                                         format_rate(expectedSampleRate) + ", got " + format_rate(rate) + ")");
        }
    active_index.store(submodels.size() - 1, std::memory_order_release);
}

ContainerModel::~ContainerModel()
{
    while (!submodels.empty())
        submodels.pop_back();
}

void ContainerModel::prewarm() { submodels[active_index.load(std::memory_order_acquire)].model->prewarm(); }

void ContainerModel::process(double** input, double** output, const int num_frames)
{
    // Announce the submodel before running it and confirm that it is still the active one, so that a
    // size change either sees the announcement or has not published yet.
    std::size_t index = active_index.load();
    // Default sequentially consistent operations order this store before the re-read below,
    // pairing with SetSlimmableSize's wait on running_index.
    running_index.store(index);
    // If the index moved meanwhile, the new one is announced and checked again; the loop ends once
    // the announced index is still the active one.
    for (std::size_t current = active_index.load(); current != index; current = active_index.load())
    {
        index = current;
        running_index.store(index);
    }
    submodels[index].model->process(input, output, num_frames);
    running_index.store(kNoneRunning, std::memory_order_release);
}

int ContainerModel::GetPrewarmSamples()
{
    return submodels[active_index.load(std::memory_order_acquire)].model->GetPrewarmSamples();
}

void ContainerModel::Reset(const double sampleRate, const int maxBufferSize)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Kept for SetSlimmableSize, which resets a newly chosen submodel with this rate and the
    // container's block size.
    reset_sample_rate = sampleRate;
    has_reset_sample_rate = true;
    SetMaxBufferSize(maxBufferSize);
    submodels[active_index.load(std::memory_order_acquire)].model->Reset(sampleRate, maxBufferSize);
}

void ContainerModel::SetPrewarmOnReset(const bool prewarm)
{
    // Sets the flag on every submodel, not only the active one, so one activated later behaves the
    // same.
    DSP::SetPrewarmOnReset(prewarm);
    for (Submodel& submodel : submodels)
        submodel.model->SetPrewarmOnReset(prewarm);
}

void ContainerModel::SetSlimmableSize(const double value)
{
    // Picks the first submodel whose threshold exceeds the value, else the last: thresholds {0.3,
    // 0.7, 1.0} give index 1 for 0.5 and index 2 for 0.7 or 1.0.
    std::size_t index = submodels.size() - 1;
    for (std::size_t i = 0; i < submodels.size(); ++i)
        if (value < submodels[i].max_value)
        {
            index = i;
            break;
        }
    if (index == active_index.load(std::memory_order_acquire))
        return;

    const std::lock_guard<std::mutex> lock(mutex);
    // Checked again under the lock, since another caller may have switched while this one waited
    // for it.
    if (index == active_index.load(std::memory_order_acquire))
        return;
    // A block that started before the previous change may still be running the chosen submodel.
    while (running_index.load() == index)
        std::this_thread::yield();
    // Before any Reset call, the expected sample rate from construction is used.
    const double rate = has_reset_sample_rate ? reset_sample_rate : expected_sample_rate;
    // The submodel is reset before it is published, so `process` never starts it unreset.
    submodels[index].model->Reset(rate, max_block_size);
    active_index.store(index);
}

std::vector<double> ContainerModel::GetSlimmableSizeBreakpoints() const
{
    std::vector<double> breakpoints;
    // The last threshold is left out, so {0.3, 0.7, 1.0} gives {0.3, 0.7} and a single submodel
    // gives none.
    for (std::size_t i = 0; i + 1 < submodels.size(); ++i)
        breakpoints.push_back(submodels[i].max_value);
    return breakpoints;
}

ContainerConfig::ContainerConfig(const nlohmann::json& config_, const double expectedSampleRate)
    : config(config_), expected_sample_rate(expectedSampleRate)
{
}

std::unique_ptr<DSP> ContainerConfig::create(std::vector<float> /*weights*/, const double expectedSampleRate)
{
    // A null configuration or an object without "submodels" leaves list null and ends in the
    // runtime_error below.
    const nlohmann::json* list = nullptr;
    if (config.is_object())
    {
        const auto found = config.find("submodels");
        if (found != config.end())
            list = &*found;
    }
    else if (!config.is_null())
    {
        list = &config.at("submodels"); // throws the JSON library's type error
    }
    if (list == nullptr || !list->is_array() || list->empty())
        throw std::runtime_error("SlimmableContainer: 'submodels' must be a non-empty array");

    // Every entry is checked before any submodel is built, so a bad later entry costs no loading.
    for (const nlohmann::json& entry : *list)
        if (channel_counts_of(entry.at("model")) != ChannelCounts{1, 1})
            throw std::runtime_error(kOneChannelOnly);
    std::vector<Submodel> submodels;
    for (const nlohmann::json& entry : *list)
    {
        const double max_value = entry.at("max_value").get<double>();
        submodels.push_back({max_value, get_dsp(entry.at("model"))});
    }
    return std::make_unique<ContainerModel>(std::move(submodels), expectedSampleRate);
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, const double expectedSampleRate)
{
    return std::make_unique<ContainerConfig>(config, expectedSampleRate);
}
} // namespace container
} // namespace neural
