#pragma once

#include "ssh/UniqueFd.h"

#include <libssh/libssh.h>

#include <mutex>
#include <string>

namespace vyr::ssh {

// A connected, authenticated SSH connection: owns its libssh session and its socket.
// libssh sessions are not thread-safe, so the connection is used by one thread at a time;
// close() alone may come from any thread at any moment, and interrupts a command in progress.
class SSHConnection {
  public:
    // Takes ownership of `session`, which talks over `duplicate`, a duplicate of `socket`.
    SSHConnection(ssh_session session, UniqueFd socket, int duplicate);
    SSHConnection(const SSHConnection&) = delete;
    SSHConnection& operator=(const SSHConnection&) = delete;
    ~SSHConnection();

    // Runs `command` in an exec channel and gives its standard output. Blocks. Throws SSHError
    // when the channel cannot be opened, the transport fails, the command ends with a non-zero
    // (or no) exit status, or it writes anything to its standard error.
    std::string execute(const std::string& command);

    // Disconnects and frees the session. Idempotent; never fails; any thread.
    void close() noexcept;

  private:
    std::mutex sessionMutex; // held by whoever uses the session
    std::mutex socketMutex;  // guards `socket` for close()'s interruption
    ssh_session session;
    UniqueFd socket;
    int duplicate;
};

} // namespace vyr::ssh
