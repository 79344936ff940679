#include "neural/loader.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "neural/version.h"

namespace neural
{
namespace
{
// The JSON library would turn a boolean into a number silently; model files must hold real numbers.
const nlohmann::json& require_number(const nlohmann::json& value)
{
    if (!value.is_number())
        throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                                 &value);
    return value;
}

std::vector<float> read_weights(const nlohmann::json& weights)
{
    if (!weights.is_array())
        throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + weights.type_name(),
                                                 &weights);
    std::vector<float> values;
    values.reserve(weights.size());
    for (const auto& weight : weights)
        values.push_back(require_number(weight).get<float>());
    return values;
}

// A metadata number counts as present when the metadata is an object holding it with a non-null value.
const nlohmann::json* find_metadata_number(const nlohmann::json& metadata, const char* key)
{
    if (!metadata.is_object() || !metadata.contains(key))
        return nullptr;
    const nlohmann::json& value = metadata.at(key);
    return value.is_null() ? nullptr : &require_number(value);
}

// Models nest through containers and condition models; each level loads inside the one above it, so
// the depth is bounded to keep the stack (and a file's cost) bounded.
constexpr int kMaxNesting = 64;
thread_local int nestingOnThisThread = 0;

// One level of nesting for the lifetime of a load.
class NestingLevel
{
public:
    NestingLevel()
    {
        if (nestingOnThisThread >= kMaxNesting)
            throw std::runtime_error("Model file nests models more than " + std::to_string(kMaxNesting) +
                                     " levels deep");
        ++nestingOnThisThread;
    }
    ~NestingLevel() { --nestingOnThisThread; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
};

// Models learn from recordings, which are made at 192 kHz at most. A model's prewarm may last a fixed time
// at the rate it expects, so a higher rate would let a file make its reset run for as long as it likes,
// with no weight to justify the work.
constexpr double kMaxExpectedSampleRate = 192000.0;

// NaN (text such as "nan" read as a number) passes every comparison with the bound, so it is refused by name.
void check_expected_sample_rate(const double rate)
{
    if (rate > kMaxExpectedSampleRate || std::isnan(rate))
    {
        std::ostringstream message;
        message << "Model file: a sample_rate of " << rate << " Hz is ";
        if (std::isnan(rate))
            message << "not a number";
        else
            message << "beyond the " << kMaxExpectedSampleRate << " Hz a model may expect";
        throw std::runtime_error(message.str());
    }
}

const ConfigParser& parser_for(const std::string& architecture)
{
    const ConfigParser* const parser = ConfigParserRegistry::instance().find(architecture);
    if (parser == nullptr)
        throw std::runtime_error("No config parser registered for architecture: " + architecture);
    return *parser;
}

// Takes the configuration and metadata by reference, so that no level copies the models nested
// below it.
std::unique_ptr<DSP> get_dsp_with_current_prewarm_default(const std::string& architecture,
                                                          const nlohmann::json& configuration,
                                                          const nlohmann::json& metadata, std::vector<float>& weights,
                                                          const double expectedSampleRate)
{
    const NestingLevel level;
    check_expected_sample_rate(expectedSampleRate);
    const nlohmann::json* const loudness = find_metadata_number(metadata, "loudness");
    const nlohmann::json* const inputLevel = find_metadata_number(metadata, "input_level_dbu");
    const nlohmann::json* const outputLevel = find_metadata_number(metadata, "output_level_dbu");

    const std::unique_ptr<ModelConfig> config = parser_for(architecture)(configuration, expectedSampleRate);
    std::unique_ptr<DSP> model = config->create(std::move(weights), expectedSampleRate);
    weights.clear();

    if (loudness != nullptr)
        model->SetLoudness(loudness->get<double>());
    if (inputLevel != nullptr)
        model->SetInputLevel(inputLevel->get<float>());
    if (outputLevel != nullptr)
        model->SetOutputLevel(outputLevel->get<float>());
    return model;
}
} // namespace

ConfigParserRegistry& ConfigParserRegistry::instance()
{
    static ConfigParserRegistry registry;
    return registry;
}

void ConfigParserRegistry::registerParser(const std::string& name, ConfigParser parser)
{
    if (!parsers.emplace(name, std::move(parser)).second)
        throw std::runtime_error("Config parser already registered for: " + name);
}

const ConfigParser* ConfigParserRegistry::find(const std::string& name) const
{
    const auto entry = parsers.find(name);
    return entry == parsers.end() ? nullptr : &entry->second;
}

ConfigParserHelper::ConfigParserHelper(const std::string& name, ConfigParser parser)
{
    ConfigParserRegistry::instance().registerParser(name, std::move(parser));
}

std::unique_ptr<DSP> get_dsp(dspData& data, DspLoadOptions /*options*/)
{
    verify_config_version(data.version);
    return get_dsp_with_current_prewarm_default(data.architecture, data.config, data.metadata, data.weights,
                                                data.expected_sample_rate);
}

std::unique_ptr<DSP> get_dsp(const nlohmann::json& model, const DspLoadOptions /*options*/)
{
    verify_config_version(model.at("version").get<std::string>());

    const nlohmann::json& config = model.at("config");
    const auto found = model.find("weights");
    if (found == model.end())
        throw std::runtime_error("Corrupted model file is missing weights.");
    std::vector<float> weights = read_weights(*found);
    const std::string version = model.at("version").get<std::string>();
    const std::string architecture = model.at("architecture").get<std::string>();
    static const nlohmann::json kNoMetadata;
    const auto metadata = model.find("metadata");
    const double expectedSampleRate = expected_sample_rate_of(model);

    // The record's second version test, as if the object had been copied into a record.
    verify_config_version(version);
    return get_dsp_with_current_prewarm_default(architecture, config, metadata == model.end() ? kNoMetadata : *metadata,
                                                weights, expectedSampleRate);
}

ChannelCounts channel_counts_of(const dspData& data)
{
    return parser_for(data.architecture)(data.config, data.expected_sample_rate)->channel_counts();
}

ChannelCounts channel_counts_of(const nlohmann::json& model)
{
    return parser_for(model.at("architecture").get<std::string>())(model.at("config"), expected_sample_rate_of(model))
        ->channel_counts();
}

double expected_sample_rate_of(const nlohmann::json& model)
{
    const auto sampleRate = model.find("sample_rate");
    return sampleRate == model.end() ? -1.0 : require_number(*sampleRate).get<double>();
}
} // namespace neural
