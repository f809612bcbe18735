#pragma once

#include "platform/tasks/AsyncStream.h"
#include "platform/tasks/Spawn.h"
#include "platform/tasks/Task.h"
#include "ssh/Conn.h"
#include "ssh/HostKeyStore.h"
#include "ssh/ReadinessSignal.h"
#include "ssh/SSHConnection.h"
#include "ssh/ShellChannel.h"
#include "ssh/ShellTimings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vyr::ssh {

// The interactive shell behind one shell window: connects, opens a shell on an
// "xterm-256color" pseudo-terminal, passes keystrokes and size changes to it and its output to
// `onData`, keeps a live shell busy with a periodic window change, and reconnects by itself
// after a loss, announcing each step in the terminal.
//
// Everything here runs on the main thread, in tasks bound to its loop that interleave only
// where they await; the connection work runs off it (the race on workers, the shell on the
// shell I/O thread).
class ShellSession : public std::enable_shared_from_this<ShellSession> {
  public:
    // One input event: keystroke bytes, or a new terminal size.
    struct Input {
        enum class Kind { bytes, resize };
        Kind kind;
        std::string bytes;
        std::int64_t cols = 0;
        std::int64_t rows = 0;

        static Input keys(std::string bytes) { return {Kind::bytes, std::move(bytes)}; }
        static Input resize(std::int64_t cols, std::int64_t rows) { return {Kind::resize, {}, cols, rows}; }
    };

    static std::shared_ptr<ShellSession> create(Conn conn, HostKeyStore hostKeys, ShellTimings timings = {});
    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;

    // Called on the main thread. `onData` gets the shell's output and the reconnection banners;
    // `onFailed` the failure text once the initial connection has failed for good.
    std::function<void(const std::string&)> onData;
    std::function<void(const std::string&)> onFailed;

    // Once per session, just after creation. Sizes of 0 or less leave 80 × 24.
    void start(std::int64_t cols, std::int64_t rows);
    // Ends the session for good: no callback afterwards, every connection closed.
    void close();

    // Flow control of the output: while paused, the shell's channel is not read, so its window
    // and TCP hold the server back. The state carries over to the next connection.
    void pauseReading();
    void resumeReading();

    // The input events, applied one at a time in the order yielded; yielding never blocks.
    const tasks::AsyncStream<Input> inputStream;

    // The session's state, for the controller and the tests to read. Main thread only.
    const Conn conn;
    std::shared_ptr<SSHConnection> client;
    std::shared_ptr<ShellChannel> writer;
    tasks::TaskHandle ptyTask;
    tasks::TaskHandle inputTask;
    tasks::TaskHandle lifecycleTask;
    tasks::TaskHandle keepAliveTask;
    bool connected = false;
    bool closing = false;
    bool reconnecting = false;
    std::int64_t cols = 80;
    std::int64_t rows = 24;
    std::int64_t connId = 0;
    std::int64_t reconnectAttempts = 0;
    bool readingPaused = false;

  private:
    ShellSession(Conn conn, HostKeyStore hostKeys, ShellTimings timings);

    tasks::Task<void> handle(Input event);
    void teardown();
    tasks::Task<void> connectOnce();
    void startKeepAlive();
    void scheduleReconnect();
    tasks::Task<void> reconnectLoop();

    // A connection task (the initial one or a reconnection) is under way.
    bool connectionTaskRunning() const;
    void emit(const std::string& bytes);

    static tasks::Task<void> inputPump(std::weak_ptr<ShellSession> weak, tasks::AsyncStream<Input> stream);
    static tasks::Task<void> initialConnection(std::weak_ptr<ShellSession> weak);
    static tasks::Task<void> reconnection(std::weak_ptr<ShellSession> weak);
    static tasks::Task<void> keepAlive(std::weak_ptr<ShellSession> weak, std::chrono::nanoseconds period);
    static tasks::Task<void> terminal(std::weak_ptr<ShellSession> weak,
                                      std::shared_ptr<SSHConnection> connection, PtyRequest request,
                                      std::int64_t token, ReadinessSignal readiness);

    const HostKeyStore hostKeys;
    const ShellTimings timings;
};

} // namespace vyr::ssh
