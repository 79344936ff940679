#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace neural
{
// A configuration value read as an int, converted as the JSON library converts it (a fractional number
// is truncated, a boolean is 0 or 1, any other kind is the library's type error). A number beyond the
// int range is refused with a message naming `name`: the library's cast of it would wrap, or for a
// fractional number be undefined.
int integer_of(const nlohmann::json& value, const std::string& name);

// Each element of an array read by integer_of; anything but an array is the library's type error.
std::vector<int> integers_of(const nlohmann::json& list, const std::string& name);

// The library's value(key, fallback) for an int, read by integer_of: the fallback when an object lacks
// the key, the library's type error when `object` is not an object.
int integer_or(const nlohmann::json& object, const char* key, int fallback, const std::string& name);
int integer_or(const nlohmann::json& object, const char* key, int fallback); // named by its key
} // namespace neural
