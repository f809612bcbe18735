#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::store {

// Standard Base64 (RFC 4648 alphabet), padded with "=" to a multiple of four, no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Decodes exactly what base64Encode writes: the standard alphabet, "=" padding to a multiple of
// four, padding bits zero. Anything else (white space, line breaks, the URL alphabet, missing or
// extra padding) gives nullopt.
std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::string_view text);

} // namespace vyr::store
