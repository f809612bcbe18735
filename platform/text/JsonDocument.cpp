#include "platform/text/JsonDocument.h"

namespace vyr::text {

nlohmann::json parseJsonDocument(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // Without exceptions: any syntax error, invalid UTF-8 included, gives a discarded value.
    return nlohmann::json::parse(bytes, nullptr, false);
}

} // namespace vyr::text
