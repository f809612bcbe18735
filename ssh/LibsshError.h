#pragma once

#include "ssh/SSHError.h"

#include <libssh/libssh.h>

namespace vyr::ssh {

// The session's last libssh error as an SSHError: of kind `io` with its errno when a socket call
// failed, `connectTimeout` when libssh's own time-out ran out, else of kind `protocol`.
SSHError libsshError(ssh_session session);

// libssh's own time-out ran out during a blocking step: a connection time-out like the TCP one.
SSHError libsshTimeout(const std::string& reason);

} // namespace vyr::ssh
