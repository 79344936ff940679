#pragma once

#include <type_traits>

#include <nlohmann/json.hpp>

#include "neural/json_integer.h"

namespace neural
{
// The value under `key` as a T (an int read by integer_of), or `fallback` when the object has no such key.
template <typename T>
T optional_key(const nlohmann::json& object, const char* key, T fallback)
{
    if (!object.contains(key))
        return fallback;
    if constexpr (std::is_same_v<T, int>)
        return integer_of(object.at(key), key);
    else
        return object.at(key).get<T>();
}
} // namespace neural
