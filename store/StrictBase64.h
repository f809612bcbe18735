#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vyr::store {

// Standard Base64 (RFC 4648, "+" and "/", padded with "=", no line breaks).
std::string strictBase64Encode(std::string_view bytes);

// Decodes standard padded Base64 with no tolerance: a character outside the alphabet (white space
// and line breaks included), a length that is not a multiple of four or misplaced padding gives
// nothing.
std::optional<std::string> strictBase64Decode(std::string_view text);

} // namespace vyr::store
