#pragma once

#include "platform/UniqueFd.h"

#include <libssh/libssh.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vyr::ssh {

// The thread that a connection's session was handed to, and that alone uses it from then on.
class SessionOwner {
  public:
    virtual ~SessionOwner() = default;
    // Disconnects and frees the session on the owner's thread; with `wait`, returns once done.
    virtual void close(bool wait) noexcept = 0;
};

// What a connection hands over: the session and the socket it talks over (`duplicate`, a
// duplicate of `socket`).
struct SessionParts {
    ssh_session session;
    UniqueFd socket;
    int duplicate;
};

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

    // Disconnects and frees the session. Idempotent; never fails; any thread. Once the session
    // has been handed over, the owner closes it, and close() waits for that.
    void close() noexcept;

    // Moves the session out to `adopt`, whose thread alone uses it from then on; execute() is
    // no longer possible. Throws SSHError when the connection is closed or handed over already.
    void handOver(const std::function<std::shared_ptr<SessionOwner>(SessionParts)>& adopt);

  private:
    std::mutex sessionMutex; // held by whoever uses the session
    std::mutex socketMutex;  // guards `socket` for close()'s interruption
    ssh_session session;
    UniqueFd socket;
    int duplicate;
    std::shared_ptr<SessionOwner> owner; // guarded by socketMutex
};

} // namespace vyr::ssh
