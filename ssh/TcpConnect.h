#pragma once

#include "platform/UniqueFd.h"
#include "ssh/AttemptCancellation.h"

#include <chrono>
#include <string>

namespace vyr::ssh {

// Resolves `host` and connects to `port` on its addresses in turn, within `timeout` overall from
// the end of the resolution.
// Throws SSHError: nameResolution, connectTimeout, cancelled, or io with the errno of the last
// address tried. The socket comes back in blocking mode.
UniqueFd openTcpConnection(const std::string& host, int port, std::chrono::nanoseconds timeout,
                           const AttemptCancellation& cancellation);

} // namespace vyr::ssh
