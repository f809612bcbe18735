#pragma once

#include <string>

namespace vyr::store {

// A connection with its password in plain text, as the store and the transfer file hand it out.
struct ConnectionEntry {
    std::string host;
    std::string username;
    std::string password; // empty when the record has none or when it cannot be decrypted
    bool useRoot = false;
    bool undecryptable = false; // a non-empty cipher text that decrypted to nothing

    bool operator==(const ConnectionEntry&) const = default;
};

} // namespace vyr::store
