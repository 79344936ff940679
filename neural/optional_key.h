#pragma once

#include <nlohmann/json.hpp>

namespace neural
{
// The value under `key` as a T, or `fallback` when the object has no such key.
template <typename T>
T optional_key(const nlohmann::json& object, const char* key, T fallback)
{
    return object.contains(key) ? object.at(key).get<T>() : fallback;
}
} // namespace neural
