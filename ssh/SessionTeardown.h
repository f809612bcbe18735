#pragma once

#include "platform/UniqueFd.h"

#include <libssh/libssh.h>

namespace vyr::ssh {

// Disconnects and frees a session that talks over `duplicate`, a duplicate of `socket`.
// libssh closes the descriptor it was given on some error paths only; a duplicate that still
// names our socket afterwards is closed here. While `socket` is open no other descriptor can
// name that socket, so the check cannot mistake someone else's file for ours.
void freeSession(ssh_session session, int duplicate, const UniqueFd& socket);

} // namespace vyr::ssh
