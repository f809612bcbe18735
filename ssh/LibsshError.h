#pragma once

#include "ssh/SSHError.h"

#include <libssh/libssh.h>

namespace vyr::ssh {

// The session's last libssh error as an SSHError: of kind `io` with its errno when a socket call
// failed, else of kind `protocol`.
SSHError libsshError(ssh_session session);

} // namespace vyr::ssh
