#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace vyr::text {

// The JSON value that the whole of `bytes` holds, or a discarded value (is_discarded()) when they
// are not one JSON text. A NUL byte anywhere is a syntax error: JSON has no place for one, and the
// parser would take it for the end of the input and ignore all that follows.
nlohmann::json parseJsonDocument(std::string_view bytes);

} // namespace vyr::text
