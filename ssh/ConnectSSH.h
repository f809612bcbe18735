#pragma once

#include "ssh/AttemptCancellation.h"
#include "ssh/HostKeyStore.h"
#include "ssh/SSHConnection.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vyr::ssh {

constexpr int kSSHPort = 22;

// The TCP connect time-out for `seconds`: truncated toward zero to whole seconds, saturating.
std::chrono::nanoseconds connectTimeout(double seconds);

// Connects to `host` on port 22 and logs in with the password. Blocks: callers run it as the
// attempt of a race (withTimeout). The TCP connection is made here, within the connect time-out,
// so that its failures keep their errno; libssh then does the key exchange with its default
// algorithms, the host key is checked against `hostKeys` (trust on first use; a changed key
// fails before the password is sent) and the password is tried. Never reconnects.
// `descriptorsOpened`, when given, is called once the attempt holds every descriptor it will
// hold, before the SSH handshake.
// Throws SSHError, or files::FileError when the trust store cannot be read or written.
std::shared_ptr<SSHConnection> connectSSH(const std::string& host, const std::string& username,
                                          const std::string& password, double timeout,
                                          const HostKeyStore& hostKeys,
                                          const AttemptCancellation& cancellation,
                                          const std::function<void()>& descriptorsOpened = {});

} // namespace vyr::ssh
