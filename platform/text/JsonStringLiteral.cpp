#include "platform/text/JsonStringLiteral.h"

#include <cstdio>

namespace vyr::text {

std::string jsonStringLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[7];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                // Bytes of multi-byte scalars are all >= 0x80, so they pass unchanged.
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

} // namespace vyr::text
