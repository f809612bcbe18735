#pragma once

#include <optional>
#include <string_view>

namespace vyr::ssh {

// The reachability of one connection, as the pages see it.
enum class SSHState {
    online,  // the server accepted a connection and the credentials
    offline, // the attempt failed for any reason other than refused credentials
    error,   // the server refused the credentials
};

// "online", "offline" or "error".
std::string_view textOf(SSHState state);

// The state whose text is exactly `text` (case-sensitive), if any.
std::optional<SSHState> sshStateFromText(std::string_view text);

} // namespace vyr::ssh
