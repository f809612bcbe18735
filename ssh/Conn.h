#pragma once

#include <string>

namespace vyr::ssh {

// One connection as the SSH side uses it: the host and user name as stored (untrimmed), the
// plain-text password, and `key`, the connection key that names it in the controller's tables.
struct Conn {
    std::string key;
    std::string host;
    std::string username;
    std::string password;
    bool useRoot = false;

    bool operator==(const Conn&) const = default;
};

} // namespace vyr::ssh
