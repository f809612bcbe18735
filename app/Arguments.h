#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reading the argument arrays that pages post. Only the first element counts.
namespace vyr::app::arguments {

// A number, with fractions dropped, saturating at the 64-bit range. Booleans count as 0 and 1.
std::optional<std::int64_t> integerValue(const nlohmann::json& value);
bool isNumber(const nlohmann::json& value);
double numberValue(const nlohmann::json& value);

// The first element when it is text, else "".
std::string key(const nlohmann::json& args);
// The first element when it is an object, else an empty object.
nlohmann::json form(const nlohmann::json& args);
// The first element when it is a number.
std::optional<double> number(const nlohmann::json& args);
// The first element when it is text.
std::optional<std::string> text(const nlohmann::json& args);
// The low 8 bits of every number of the first element's array; other elements are skipped. A
// binary first element gives its bytes.
std::vector<std::uint8_t> byteList(const nlohmann::json& args);
// The first element when it is an object.
const nlohmann::json* sizeObject(const nlohmann::json& args);

} // namespace vyr::app::arguments
