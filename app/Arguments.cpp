/*
 * Reads the first element of a JSON argument array as the type a caller asks for. Every reader
 * goes through first(), so a missing argument and one of the wrong type end the same way: an empty
 * value, nullopt or a null pointer, not an exception. Numeric readers share one rule for what
 * counts as a number, and byteList converts its elements through integerValue.
 */
#include "app/Arguments.h"

#include <cmath>
#include <limits>

namespace vyr::app::arguments {

namespace {

// The pointer refers into args, so it holds only while that array lives unchanged.
const nlohmann::json* first(const nlohmann::json& args) {
    if (!args.is_array() || args.empty())
        return nullptr;
    return &args.front();
}

} // namespace

bool isNumber(const nlohmann::json& value) {
    // A script Boolean reaches the native side as a number, as on the platform the pages expect.
    return value.is_number() || value.is_boolean();
}

// Call only after isNumber() has accepted the value; get<double>() throws on a string.
double numberValue(const nlohmann::json& value) {
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    return value.get<double>();
}

// Drops fractions towards zero, clamps to the 64-bit range and turns NaN into 0: -2.9 gives -2,
// 1e19 gives INT64_MAX.
std::optional<std::int64_t> integerValue(const nlohmann::json& value) {
    if (!isNumber(value))
        return std::nullopt;
    // Integers skip the double path, which would round above 2^53: 9007199254740993 would come out
    // as 9007199254740992.
    if (value.is_number_integer())
        return value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                   ? INT64_MAX
                   : value.get<std::int64_t>();
    const double truncated = std::trunc(numberValue(value));
    if (std::isnan(truncated))
        return 0;
    // The bound is 2^63, as INT64_MAX has no exact double; casting a value this large would be
    // undefined behaviour.
    if (truncated >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (truncated <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(truncated);
}

std::string key(const nlohmann::json& args) {
    const auto* value = first(args);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

nlohmann::json form(const nlohmann::json& args) {
    const auto* value = first(args);
    return value && value->is_object() ? *value : nlohmann::json::object();
}

std::optional<double> number(const nlohmann::json& args) {
    const auto* value = first(args);
    if (!value || !isNumber(*value))
        return std::nullopt;
    return numberValue(*value);
}

std::optional<std::string> text(const nlohmann::json& args) {
    const auto* value = first(args);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::vector<std::uint8_t> byteList(const nlohmann::json& args) {
    std::vector<std::uint8_t> bytes;
    const auto* value = first(args);
    // A list of byte values may come from the page host as the bytes themselves.
    if (value && value->is_binary())
        return value->get_binary();
    if (!value || !value->is_array())
        return bytes;
    bytes.reserve(value->size());
    for (const auto& element : *value) {
        // Elements that are not numbers are left out, so the result can be shorter than the list.
        // The others keep their low eight bits: 300 gives 44, -1 gives 255.
        if (auto integer = integerValue(element))
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(*integer) & 0xFF));
    }
    return bytes;
}

const nlohmann::json* sizeObject(const nlohmann::json& args) {
    const auto* value = first(args);
    return value && value->is_object() ? value : nullptr;
}

} // namespace vyr::app::arguments
