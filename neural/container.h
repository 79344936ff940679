#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/loader.h"
#include "neural/model.h"

namespace neural
{
// A model whose size (a value in [0, 1]) can be chosen while it runs.
class SlimmableModel
{
public:
    virtual ~SlimmableModel() = default;
    virtual void SetSlimmableSize(double value) = 0;
    // The size values at which the choice changes, in ascending order.
    virtual std::vector<double> GetSlimmableSizeBreakpoints() const = 0;
};

namespace container
{
struct Submodel
{
    double max_value;
    std::unique_ptr<DSP> model;
};

// Holds complete models of increasing size and runs one of them: the one whose threshold is the
// first above the chosen size. The last, largest one runs until a size is chosen.
class ContainerModel : public DSP, public SlimmableModel
{
public:
    // Throws std::runtime_error for an empty list, thresholds not strictly ascending, a last threshold
    // below 1.0, a submodel missing or not of one input and one output channel, or a submodel whose
    // known sample rate differs from the container's.
    ContainerModel(std::vector<Submodel> submodels, double expectedSampleRate);
    // Destroys the submodels from the last to the first.
    ~ContainerModel() override;
    ContainerModel(const ContainerModel&) = delete;
    ContainerModel& operator=(const ContainerModel&) = delete;

    void prewarm() override;
    // Lock-free: runs the active submodel.
    void process(double** input, double** output, int num_frames) override;
    int GetPrewarmSamples() override;
    // Resets the active submodel only; the others are reset when they become active.
    void Reset(double sampleRate, int maxBufferSize) override;
    void SetPrewarmOnReset(bool prewarm) override;

    // Resets and prewarms the chosen submodel, then makes it the one `process` runs.
    void SetSlimmableSize(double value) override;
    std::vector<double> GetSlimmableSizeBreakpoints() const override;

private:
    static constexpr std::size_t kNoneRunning = static_cast<std::size_t>(-1);

    std::vector<Submodel> submodels;
    std::atomic<std::size_t> active_index;
    // The submodel a `process` call is running (or about to run), so that a size change never
    // resets a submodel under the audio thread.
    std::atomic<std::size_t> running_index{kNoneRunning};
    std::mutex mutex;
};

// The parsed "SlimmableContainer" configuration; its `create` loads every submodel. It refers to the
// configuration rather than copying it (with every model nested in it), so the configuration must
// outlive it, as it does during the one load a configuration serves.
class ContainerConfig : public ModelConfig
{
public:
    ContainerConfig(const nlohmann::json& config, double expectedSampleRate);
    ContainerConfig(nlohmann::json&& config, double) = delete; // would outlive its configuration

    // The weights are ignored: each submodel carries its own. A submodel of other than one input and one
    // output channel is refused from its configuration, before any submodel is built.
    std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) override;
    ChannelCounts channel_counts() const override { return {1, 1}; }

private:
    const nlohmann::json& config;
    // The rate given to the parser; `create` takes the rate it is called with.
    [[maybe_unused]] double expected_sample_rate;
};

// The parser registered as "SlimmableContainer": stores the configuration, checks nothing.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expectedSampleRate);
} // namespace container
} // namespace neural
