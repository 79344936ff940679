#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/channel_counts.h"
#include "neural/model.h"

namespace neural
{
// One parsed model file (or nested model object).
struct dspData
{
    std::string version;
    std::string architecture;
    nlohmann::json config;
    nlohmann::json metadata;
    std::vector<float> weights;
    double expected_sample_rate = -1.0;
};

// Passed through by every caller; nothing reads it yet.
struct DspLoadOptions
{
};

// An architecture's configuration, parsed without weights; lives for one load only. Parsing builds
// nothing, nested models included, so that a configuration can be judged before anything is built.
class ModelConfig
{
public:
    virtual ~ModelConfig() = default;
    virtual std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) = 0;
    // The channel counts of the model that `create` would build.
    virtual ChannelCounts channel_counts() const = 0;
};

// Turns an architecture's "config" JSON and the expected sample rate into a configuration.
using ConfigParser = std::function<std::unique_ptr<ModelConfig>(const nlohmann::json&, double)>;

// Process-wide map from architecture name (exact, case-sensitive) to parser.
class ConfigParserRegistry
{
public:
    static ConfigParserRegistry& instance();

    // Throws std::runtime_error when the name is already registered; the first entry stays.
    void registerParser(const std::string& name, ConfigParser parser);
    // The parser registered under exactly this name, or nullptr.
    const ConfigParser* find(const std::string& name) const;

private:
    ConfigParserRegistry() = default;

    std::unordered_map<std::string, ConfigParser> parsers;
};

// Registers one parser at construction; built at namespace scope by each architecture.
class ConfigParserHelper
{
public:
    ConfigParserHelper(const std::string& name, ConfigParser parser);
};

// Builds the model a record describes. Moves the weights out of the record; never returns empty.
// Both entry points refuse an expected sample rate above 192 kHz.
std::unique_ptr<DSP> get_dsp(dspData& data, DspLoadOptions options = {});
// Builds a nested model from its JSON object ("version", "architecture", "config", "weights",
// optional "metadata" and "sample_rate").
std::unique_ptr<DSP> get_dsp(const nlohmann::json& model, DspLoadOptions options = {});

// The channel counts of the model that a record or a nested model object describes, read from its
// configuration without building anything. Throws as loading would for an unknown architecture or a
// configuration its parser refuses; the version, the weights and the rate's bound are left to loading.
ChannelCounts channel_counts_of(const dspData& data);
ChannelCounts channel_counts_of(const nlohmann::json& model);
// The rate a nested model object expects: its "sample_rate", or -1 (unknown) without one.
double expected_sample_rate_of(const nlohmann::json& model);
} // namespace neural
