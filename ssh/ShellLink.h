#pragma once

#include "platform/tasks/AsyncStream.h"
#include "platform/tasks/Continuation.h"
#include "ssh/PtyRequest.h"
#include "ssh/SSHConnection.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace vyr::ssh {

// A shell connection owned by the shell I/O thread: its session, the one shell channel opened
// on it, the output on its way to the main loop, and the writes waiting for the channel.
// Everything but `output` and close() belongs to the I/O thread.
class ShellLink : public SessionOwner, public std::enable_shared_from_this<ShellLink> {
  public:
    // One delivery of output: every byte read in one pass (standard output and standard error
    // alike), or the end of the output, with the error that ended it if any.
    struct Event {
        std::string bytes;
        bool end = false;
        std::exception_ptr error;
    };

    ShellLink(SessionParts parts, PtyRequest request);
    ShellLink(const ShellLink&) = delete;
    ShellLink& operator=(const ShellLink&) = delete;

    tasks::AsyncStream<Event> output; // any thread

    void close(bool wait) noexcept override; // any thread
    // The consumer of `output` has handed on an event of `bytes` bytes. Any thread.
    void taken(std::size_t bytes);

    // The rest runs on the I/O thread.
    void begin(tasks::Continuation<void> opened); // opens the channel, the pty and the shell
    void abandonOpening();                        // the opener gave up: a shell not yet open never opens
    void write(std::string bytes, tasks::Continuation<void> done);
    void changeSize(std::uint32_t cols, std::uint32_t rows, tasks::Continuation<void> done);
    void setPaused(bool paused);
    void closeChannel();
    void closeNow();

    // For the I/O thread's poll: none when the link needs no polling.
    std::optional<short> pollEvents() const;
    int descriptor() const { return ssh_get_fd(session); }
    void noteReadiness(short revents) { readiness |= revents; }
    void service();
    bool isClosed() const { return stage == Stage::closed; }

    // Any thread: whether reading is paused now, how many times it has been paused, and how
    // many output bytes have been delivered.
    bool readingPaused() const { return pausedNow.load(); }
    std::uint64_t timesPaused() const { return pauses.load(); }
    std::uint64_t bytesRead() const { return delivered.load(); }

  private:
    enum class Stage { openingChannel, requestingPty, requestingShell, live, ended, closed };
    struct PendingWrite {
        std::string bytes;
        std::size_t offset = 0;
        tasks::Continuation<void> done;
    };

    bool isOpening() const { return stage < Stage::live; }
    void advanceOpening();
    void failOpening(std::exception_ptr error);
    bool takesOutput() const;
    std::size_t roomLeft() const;
    bool holdsUnread();
    void pump();
    void takeBuffered();
    void drainLibsshBuffer(int stream);
    void passDrained();
    void deliver();
    void flushWrites();
    void end(std::exception_ptr error);
    void freeChannel();
    void applyPaused(bool pause);

    ssh_session session;
    UniqueFd socket;
    int duplicate;
    ssh_channel channel = nullptr;
    PtyRequest request;
    Stage stage = Stage::openingChannel;
    std::optional<tasks::Continuation<void>> opened;
    std::deque<PendingWrite> writes;
    // Output comes in through libssh's channel callbacks, whichever call made libssh read the
    // socket, so none can be left behind in libssh's buffers while the thread sleeps in poll().
    static int onChannelData(ssh_session, ssh_channel, void* data, std::uint32_t length, int isStderr,
                             void* link);
    static void onChannelEnd(ssh_session, ssh_channel, void* link);
    ssh_channel_callbacks_struct callbacks{};
    std::string pending; // read, not yet delivered
    // What libssh held when it was taken in one read, beyond the room: it goes into `pending`
    // first, as the room allows, and libssh's buffer is not read again until it has.
    std::string drained;
    bool remoteEnded = false;
    std::exception_ptr failure;
    bool paused = false;
    // The server's end of the connection is gone: nothing holds its remaining output back.
    bool peerGone = false;
    // Output yielded to `output` and not yet handed on by its consumer: reading stops while it
    // fills the room the main loop is given, so a lagging main loop cannot let output pile up.
    std::atomic<std::size_t> inTransit{0};
    std::atomic<bool> pausedNow{false};
    std::atomic<std::uint64_t> pauses{0};
    std::atomic<std::uint64_t> delivered{0};
    short readiness = 0;
};

} // namespace vyr::ssh
