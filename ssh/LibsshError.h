#pragma once

#include "ssh/SSHError.h"

#include <libssh/libssh.h>

namespace vyr::ssh {

// The session's last libssh error as an SSHError of kind `protocol`.
SSHError libsshError(ssh_session session);

} // namespace vyr::ssh
