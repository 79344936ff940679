/*
 * Converts configuration values from JSON to int, refusing numbers outside the int range with a
 * message that names the setting, and otherwise leaving conversion and type errors to the JSON
 * library. integers_of and integer_or both go through integer_of, so list elements and optional
 * keys get the same range check.
 */
#include "neural/json_integer.h"

#include <climits>
#include <sstream>
#include <stdexcept>

namespace neural
{
namespace
{
using nlohmann::json;

// The range is checked by the number's stored kind, since unsigned, signed and floating values are
// held separately.
bool fits_int(const json& number)
{
    if (number.is_number_unsigned())
        return number.get_ref<const json::number_unsigned_t&>() <= static_cast<json::number_unsigned_t>(INT_MAX);
    if (number.is_number_integer())
    {
        const json::number_integer_t whole = number.get_ref<const json::number_integer_t&>();
        return whole >= INT_MIN && whole <= INT_MAX;
    }
    // Truncation toward zero is defined for every number strictly between INT_MIN - 1 and INT_MAX + 1.
    const double fractional = number.get_ref<const json::number_float_t&>();
    // 2147483647.9 passes and truncates to INT_MAX, while 2147483648.0 is refused.
    return fractional > static_cast<double>(INT_MIN) - 1.0 && fractional < static_cast<double>(INT_MAX) + 1.0;
}

// Each kind is printed from its own field, so large integers appear whole in the message.
std::string printed(const json& number)
{
    std::ostringstream text;
    if (number.is_number_unsigned())
        text << number.get_ref<const json::number_unsigned_t&>();
    else if (number.is_number_integer())
        text << number.get_ref<const json::number_integer_t&>();
    else
        text << number.get_ref<const json::number_float_t&>();
    return text.str();
}
} // namespace

int integer_of(const json& value, const std::string& name)
{
    // Non-numbers skip the range check and reach the library's get<int>.
    if (value.is_number() && !fits_int(value))
        throw std::runtime_error("Model config: " + name + " is beyond the integer range: " + printed(value));
    return value.get<int>();
}

std::vector<int> integers_of(const json& list, const std::string& name)
{
    if (!list.is_array())
        throw json::type_error::create(302, std::string("type must be array, but is ") + list.type_name(), &list);
    std::vector<int> integers;
    integers.reserve(list.size());
    for (const json& element : list)
        integers.push_back(integer_of(element, name));
    return integers;
}

int integer_or(const json& object, const char* key, const int fallback, const std::string& name)
{
    if (!object.is_object())
        return object.value(key, fallback);
    const auto found = object.find(key);
    return found == object.end() ? fallback : integer_of(*found, name);
}

int integer_or(const json& object, const char* key, const int fallback)
{
    return integer_or(object, key, fallback, key);
}
} // namespace neural
