#pragma once

#include <string>
#include <string_view>

namespace vyr::text {

// Quotes a UTF-8 text as a JSON string literal: backslash escapes for the quotation mark, the
// backslash, LF, CR and tab, "\u%04x" for every other scalar below U+0020, everything else as is.
std::string jsonStringLiteral(std::string_view text);

} // namespace vyr::text
