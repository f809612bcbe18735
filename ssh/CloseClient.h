#pragma once

#include "ssh/SSHConnection.h"

#include <memory>

namespace vyr::ssh {

// Closes `connection` on a worker thread and returns at once. The `onLate` of every race.
void closeLateClient(std::shared_ptr<SSHConnection> connection);

// Closes `connection` in a task bound to this thread's loop (the close itself runs off it);
// the caller does not wait.
void closeClientQuietly(std::shared_ptr<SSHConnection> connection);

} // namespace vyr::ssh
