#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace neural_test
{
// A model file of the current version as the loader reads it, without a sample rate of its own.
inline nlohmann::json model_file(const std::string& architecture, const nlohmann::json& config,
                                 const std::vector<float>& weights)
{
    return {{"version", "0.7.0"}, {"architecture", architecture}, {"config", config}, {"weights", weights}};
}

// The same file, recorded at `sample_rate`.
inline nlohmann::json model_file(const std::string& architecture, const nlohmann::json& config,
                                 const std::vector<float>& weights, const double sample_rate)
{
    nlohmann::json file = model_file(architecture, config, weights);
    file["sample_rate"] = sample_rate;
    return file;
}
} // namespace neural_test
