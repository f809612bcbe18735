#include "ssh/ShellLink.h"

#include "ssh/LibsshError.h"
#include "ssh/SSHError.h"
#include "ssh/SessionTeardown.h"
#include "ssh/ShellChannel.h"
#include "ssh/ShellIoThread.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <future>

namespace vyr::ssh {

namespace {

// libssh reads the socket a few kilobytes at a time: one pass reads at most this many times,
// so that a flood cannot keep the thread from its other shells (poll() finds the rest).
constexpr int kReadsPerPass = 64;
constexpr std::size_t kMaxWriteSlice = 32768;
constexpr std::size_t kInTransitAtMost = ShellChannel::kOutputInTransitAtMost;

std::exception_ptr closedError() {
    return std::make_exception_ptr(
        SSHError(SSHError::Kind::protocol, "SSHError.protocol: channel closed", "Le canal SSH est fermé."));
}

// libssh packs sizes as unsigned 32-bit values from an int argument.
int asPacked(std::uint32_t size) {
    return static_cast<int>(size);
}

} // namespace

ShellLink::ShellLink(SessionParts parts, PtyRequest request)
    : session(parts.session), socket(std::move(parts.socket)), duplicate(parts.duplicate),
      request(std::move(request)) {
    // An interactive connection: keystrokes go out at once instead of waiting behind unacknowledged
    // segments (Nagle's algorithm), as OpenSSH's client does for an interactive session.
    const int on = 1;
    ::setsockopt(ssh_get_fd(session), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void ShellLink::close(bool wait) noexcept {
    auto& io = ShellIoThread::shared();
    if (io.isCurrent()) {
        closeNow();
        return;
    }
    auto self = shared_from_this();
    if (!wait) {
        io.post([self] { self->closeNow(); });
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    io.post([self, done] {
        self->closeNow();
        done->set_value();
    });
    finished.wait();
}

void ShellLink::taken(std::size_t bytes) {
    if (bytes == 0)
        return;
    const auto before = inTransit.fetch_sub(bytes);
    // The I/O thread stops reading, and polls for no input, once the room is full: wake it when
    // there is room again. It only ever waits after it saw the room full, so this cannot be missed.
    if (before >= kInTransitAtMost && before - bytes < kInTransitAtMost)
        ShellIoThread::shared().post([] {});
}

void ShellLink::begin(tasks::Continuation<void> continuation) {
    if (stage == Stage::closed) {
        continuation.resumeThrowing(closedError());
        return;
    }
    opened = std::move(continuation);
    // Only this thread uses the session from now on, and it never waits on one shell.
    ssh_set_blocking(session, 0);
    advanceOpening();
}

void ShellLink::advanceOpening() {
    int rc;
    switch (stage) {
    case Stage::openingChannel:
        if (!channel) {
            channel = ssh_channel_new(session);
            if (channel) {
                callbacks.userdata = this;
                callbacks.channel_data_function = onChannelData;
                callbacks.channel_eof_function = onChannelEnd;
                callbacks.channel_close_function = onChannelEnd;
                ssh_callbacks_init(&callbacks);
                ssh_set_channel_callbacks(channel, &callbacks);
            }
        }
        rc = channel ? ssh_channel_open_session(channel) : SSH_ERROR;
        if (rc == SSH_AGAIN)
            return;
        if (rc != SSH_OK) {
            failOpening(std::make_exception_ptr(
                SSHError(SSHError::Kind::channelCreationFailed,
                         std::string("SSHClientError.channelCreationFailed: ") + ssh_get_error(session),
                         std::string("Impossible d'ouvrir un canal SSH : ") + ssh_get_error(session))));
            return;
        }
        stage = Stage::requestingPty;
        [[fallthrough]];
    case Stage::requestingPty:
        // libssh 0.10 sends 0 × 0 pixels and an empty list of terminal modes.
        rc = ssh_channel_request_pty_size(channel, request.term.c_str(), asPacked(request.cols),
                                          asPacked(request.rows));
        if (rc == SSH_AGAIN)
            return;
        if (rc != SSH_OK) {
            failOpening(std::make_exception_ptr(libsshError(session)));
            return;
        }
        stage = Stage::requestingShell;
        [[fallthrough]];
    case Stage::requestingShell:
        rc = ssh_channel_request_shell(channel);
        if (rc == SSH_AGAIN)
            return;
        if (rc != SSH_OK) {
            failOpening(std::make_exception_ptr(libsshError(session)));
            return;
        }
        stage = Stage::live;
        std::exchange(opened, std::nullopt)->resume();
        return;
    default:
        return;
    }
}

void ShellLink::failOpening(std::exception_ptr error) {
    freeChannel();
    stage = Stage::ended;
    output.finish();
    if (opened)
        std::exchange(opened, std::nullopt)->resumeThrowing(error);
}

void ShellLink::abandonOpening() {
    if (isOpening())
        failOpening(closedError());
}

void ShellLink::write(std::string bytes, tasks::Continuation<void> done) {
    if (stage != Stage::live) {
        done.resumeThrowing(closedError());
        return;
    }
    writes.push_back({std::move(bytes), 0, std::move(done)});
    flushWrites();
}

void ShellLink::changeSize(std::uint32_t cols, std::uint32_t rows, tasks::Continuation<void> done) {
    if (stage != Stage::live) {
        done.resumeThrowing(closedError());
        return;
    }
    // A window change: the size in characters, 0 × 0 pixels, no reply wanted.
    if (ssh_channel_change_pty_size(channel, asPacked(cols), asPacked(rows)) == SSH_OK)
        done.resume();
    else
        done.resumeThrowing(std::make_exception_ptr(libsshError(session)));
}

void ShellLink::applyPaused(bool pause) {
    if (pause && !paused)
        ++pauses;
    paused = pause;
    pausedNow = pause;
}

// What a resumed link left in libssh's buffer is taken by the service() that follows the jobs:
// output is only ever handed on there, once per pass.
void ShellLink::setPaused(bool pause) {
    applyPaused(pause);
}

void ShellLink::closeChannel() {
    if (isOpening())
        failOpening(closedError());
    else if (stage == Stage::live)
        end(closedError());
}

void ShellLink::closeNow() {
    if (stage == Stage::closed)
        return;
    closeChannel();
    freeSession(std::exchange(session, nullptr), duplicate, socket);
    socket.reset();
    stage = Stage::closed;
}

std::optional<short> ShellLink::pollEvents() const {
    if (!isOpening() && stage != Stage::live)
        return std::nullopt;
    const bool reading = isOpening() || takesOutput();
    // A dead connection's socket is always ready: waiting on it for room would spin. The main
    // loop wakes the thread once it has handed output on.
    if (!reading && peerGone)
        return std::nullopt;
    // A link held back still hears of the server's end of the connection (POLLRDHUP).
    short events = reading ? POLLIN : POLLRDHUP;
    if (ssh_get_status(session) & SSH_WRITE_PENDING)
        events |= POLLOUT;
    return events;
}

bool ShellLink::takesOutput() const {
    return roomLeft() > 0;
}

std::size_t ShellLink::roomLeft() const {
    if (paused)
        return 0;
    const auto used = inTransit.load() + pending.size();
    return used < kInTransitAtMost ? kInTransitAtMost - used : 0;
}

void ShellLink::service() {
    const short ready = std::exchange(readiness, 0);
    if (isOpening())
        advanceOpening();
    if (stage != Stage::live)
        return;
    flushWrites();
    if (stage != Stage::live)
        return;
    if (ready & (POLLHUP | POLLERR | POLLRDHUP))
        peerGone = true;
    // A dead connection is not held back by its page: let its end through. It still goes no
    // faster than the main loop takes it.
    if (peerGone && paused)
        applyPaused(false);
    if (takesOutput()) {
        takeBuffered();
        pump();
    } else if (ready & POLLOUT) {
        ssh_blocking_flush(session, 0);
    }
    deliver();
}

int ShellLink::onChannelData(ssh_session, ssh_channel, void* data, std::uint32_t length, int, void* target) {
    auto* link = static_cast<ShellLink*>(target);
    // What is not taken stays in libssh's buffer (all of it while paused, and all of it while
    // older output drained from that buffer waits), and the channel's window closes behind it.
    const auto taken = link->drained.empty() ? std::min<std::size_t>(length, link->roomLeft()) : 0;
    link->pending.append(static_cast<const char*>(data), taken);
    return static_cast<int>(taken);
}

void ShellLink::onChannelEnd(ssh_session, ssh_channel, void* target) {
    static_cast<ShellLink*>(target)->remoteEnded = true;
}

void ShellLink::pump() {
    for (int pass = 0; pass < kReadsPerPass && !remoteEnded; ++pass) {
        const auto before = pending.size();
        const int rc = ssh_channel_poll(channel, 0);
        if (rc == SSH_ERROR) {
            failure = std::make_exception_ptr(libsshError(session));
            return;
        }
        if (rc == SSH_EOF)
            remoteEnded = true;
        if (pending.size() == before)
            return;
    }
}

// Output left in libssh's buffer by a pause or a full room: the channel callback is only called
// again when more arrives, which the closed window may prevent.
void ShellLink::takeBuffered() {
    passDrained();
    for (int stream : {0, 1}) {
        if (!drained.empty() || roomLeft() == 0)
            return;
        drainLibsshBuffer(stream);
        passDrained();
    }
}

// libssh 0.10 tops the channel window up after a read when the window alone is below half of
// its size, and after a callback only when the window plus what its buffer holds is: a read
// that leaves output in the buffer grants the server a window more on top of it, again at every
// such read, with no limit. Reading the whole buffer at once leaves nothing in it, so both rules
// agree, and the server can have sent at most what the callback's rule allows beyond what was
// drained (see the bound in the shell page's flow tests).
void ShellLink::drainLibsshBuffer(int stream) {
    // Polling an empty buffer reads the socket, handing what comes to onChannelData (which keeps
    // to the room); a buffer that holds some is read no further.
    const int held = ssh_channel_poll(channel, stream);
    if (held <= 0)
        return;
    std::string bytes(static_cast<std::size_t>(held), '\0');
    const int n =
        ssh_channel_read_nonblocking(channel, bytes.data(), static_cast<std::uint32_t>(held), stream);
    if (n <= 0)
        return;
    bytes.resize(static_cast<std::size_t>(n));
    drained = std::move(bytes);
}

void ShellLink::passDrained() {
    const auto n = std::min(drained.size(), roomLeft());
    pending.append(drained, 0, n);
    drained.erase(0, n);
}

bool ShellLink::holdsUnread() {
    return !drained.empty() || ssh_channel_poll(channel, 0) > 0 || ssh_channel_poll(channel, 1) > 0;
}

void ShellLink::deliver() {
    // The output's end waits for the output that libssh still holds.
    const bool ending = (failure || remoteEnded) && !holdsUnread();
    // What a job read meanwhile (writing may make libssh read) waits while paused: once the pause
    // has reached this thread, the main loop gets no more output.
    if (paused && !ending)
        return;
    if (!pending.empty()) {
        inTransit += pending.size();
        delivered += pending.size();
        output.yield(Event{std::exchange(pending, {}), false, nullptr});
    }
    if (!ending)
        return;
    if (failure)
        end(failure);
    else
        end(nullptr);
}

void ShellLink::flushWrites() {
    while (!writes.empty()) {
        auto& write = writes.front();
        while (write.offset < write.bytes.size()) {
            const auto slice = std::min(write.bytes.size() - write.offset, kMaxWriteSlice);
            const int n = ssh_channel_write(channel, write.bytes.data() + write.offset,
                                            static_cast<std::uint32_t>(slice));
            if (n == SSH_ERROR) {
                auto failed = std::move(writes.front());
                writes.pop_front();
                failed.done.resumeThrowing(std::make_exception_ptr(libsshError(session)));
                return;
            }
            if (n <= 0)
                return; // the server's window is full: wait for it to grow
            write.offset += static_cast<std::size_t>(n);
        }
        auto done = std::move(writes.front());
        writes.pop_front();
        done.done.resume();
    }
}

void ShellLink::end(std::exception_ptr error) {
    output.yield(Event{{}, true, error});
    output.finish();
    for (auto& waiting : writes)
        waiting.done.resumeThrowing(closedError());
    writes.clear();
    freeChannel();
    stage = Stage::ended;
}

void ShellLink::freeChannel() {
    if (!channel)
        return;
    // libssh may keep a freed channel until the server confirms its close: it must not call
    // back into this link by then.
    ssh_remove_channel_callbacks(channel, &callbacks);
    ssh_channel_free(std::exchange(channel, nullptr));
}

} // namespace vyr::ssh
