#pragma once

#include "platform/tasks/Task.h"
#include "ssh/PtyRequest.h"
#include "ssh/SSHConnection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vyr::ssh {

class ShellLink;

// The main loop's side of a shell open on the shell I/O thread: its output sequence and its
// input writer. Every operation is carried out on the I/O thread; the awaiting task resumes on
// its own loop.
class ShellChannel {
  public:
    // Output read but not yet taken by nextOutput() is at most this much: the I/O thread stops
    // reading the channel until the main loop has taken some. The main loop takes output every
    // turn, and at a few tens of MB/s this is several milliseconds of it, so it costs no speed.
    static constexpr std::size_t kOutputInTransitAtMost = 256u << 10;

    explicit ShellChannel(std::shared_ptr<ShellLink> link) : link(std::move(link)) {}
    ShellChannel(const ShellChannel&) = delete;
    ShellChannel& operator=(const ShellChannel&) = delete;
    ~ShellChannel();

    // The next chunk of output (standard output and standard error alike, everything read in
    // one pass); none once the output has ended, or when the awaiting task is cancelled.
    // Throws the error that broke the connection. A chunk counts as taken once the next one is
    // asked for: hand it on before that.
    tasks::Task<std::optional<std::string>> nextOutput();

    // Completes once the channel has taken all the bytes; throws when it cannot.
    tasks::Task<void> write(std::string bytes);
    // A window-change request with `cols` × `rows` characters and 0 × 0 pixels, each size
    // clamped to what the protocol carries.
    tasks::Task<void> changeSize(std::int64_t cols, std::int64_t rows);

    // Stops and restarts reading the channel: while paused, the server is held back by the
    // channel's window.
    void pauseReading();
    void resumeReading();
    // Whether reading is paused now on the I/O thread, how many times it has been paused, and
    // how many output bytes it has read so far.
    bool readingPaused() const;
    std::uint64_t timesPaused() const;
    std::uint64_t bytesRead() const;

    // Closes the channel (the connection stays open). Idempotent.
    void close();

  private:
    std::shared_ptr<ShellLink> link;
    std::size_t handedOut = 0; // the bytes of the last chunk given by nextOutput()
};

// Hands `connection` over to the shell I/O thread, which opens a session channel on it, asks
// for the pseudo-terminal `request` and then for a shell. Throws the error of the step that
// failed, or SSHError when the connection is closed meanwhile; a cancelled task stops waiting
// and the shell is abandoned.
tasks::Task<std::shared_ptr<ShellChannel>> openShell(std::shared_ptr<SSHConnection> connection,
                                                     PtyRequest request);

} // namespace vyr::ssh
