#pragma once

#include "platform/tasks/Task.h"
#include "ssh/SSHConnection.h"

#include <memory>
#include <string>

namespace vyr::ssh {

// Runs `command` on `connection` off the awaiting thread and gives its standard output; fails
// with SSHError on a non-zero exit status or any standard-error output (SSHConnection::execute).
tasks::Task<std::string> runCommand(std::shared_ptr<SSHConnection> connection, std::string command);

} // namespace vyr::ssh
