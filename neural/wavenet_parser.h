#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "neural/loader.h"

namespace neural
{
namespace wavenet
{
// The parser registered as "WaveNet": picks the slimmable WaveNet, the fixed-shape fast path or
// the general WaveNet for a configuration.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expected_sample_rate);

namespace a2_fast
{
// True when the configuration has the one shape of the fast path; then writes its channel count
// (3 or 8) through `channels` unless that is null.
bool is_a2_shape(const nlohmann::json& config, int* channels);

// Throws std::runtime_error when the configuration does not have the fast-path shape.
std::unique_ptr<ModelConfig> create_a2_fast_config(const nlohmann::json& config);
} // namespace a2_fast
} // namespace wavenet
} // namespace neural
