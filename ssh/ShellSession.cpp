#include "ssh/ShellSession.h"

#include "platform/tasks/OffMain.h"
#include "platform/tasks/Sleep.h"
#include "ssh/CloseClient.h"
#include "ssh/ConnectSSH.h"
#include "ssh/FailureText.h"
#include "ssh/SSHFailure.h"
#include "ssh/WithTimeout.h"

namespace vyr::ssh {

namespace {

constexpr const char* kTerminalType = "xterm-256color";

tasks::Task<void> closeAndWait(std::shared_ptr<SSHConnection> connection) {
    co_await tasks::runOffMain([connection] { connection->close(); });
}

} // namespace

std::shared_ptr<ShellSession> ShellSession::create(Conn conn, HostKeyStore hostKeys, ShellTimings timings) {
    return std::shared_ptr<ShellSession>(new ShellSession(std::move(conn), std::move(hostKeys), timings));
}

ShellSession::ShellSession(Conn conn, HostKeyStore hostKeys, ShellTimings timings)
    : conn(std::move(conn)), hostKeys(std::move(hostKeys)), timings(timings) {}

void ShellSession::start(std::int64_t startCols, std::int64_t startRows) {
    if (startCols > 0)
        cols = startCols;
    if (startRows > 0)
        rows = startRows;
    inputTask = tasks::startTask(inputPump(weak_from_this(), inputStream));
    lifecycleTask = tasks::startTask(initialConnection(weak_from_this()));
}

tasks::Task<void> ShellSession::inputPump(std::weak_ptr<ShellSession> weak,
                                          tasks::AsyncStream<Input> stream) {
    for (;;) {
        auto event = co_await stream.next();
        if (!event)
            co_return;
        auto session = weak.lock();
        if (!session)
            co_return;
        co_await session->handle(std::move(*event));
    }
}

tasks::Task<void> ShellSession::handle(Input event) {
    if (event.kind == Input::Kind::resize) {
        cols = event.cols;
        rows = event.rows;
        if (connected && writer) {
            auto live = writer;
            try {
                co_await live->changeSize(cols, rows);
            } catch (...) {
                // A lost size change is made good by the next keep-alive.
            }
        }
        co_return;
    }
    if (connected && writer) {
        auto live = writer;
        try {
            co_await live->write(std::move(event.bytes));
        } catch (...) {
            // The keystroke is lost; the end of the terminal will tell the rest.
        }
        co_return;
    }
    // A key press while no shell is live starts a reconnection, unless a connection is already
    // on its way: there is never more than one connectOnce() at a time.
    if (!reconnecting && !closing && !connectionTaskRunning())
        scheduleReconnect();
}

bool ShellSession::connectionTaskRunning() const {
    return lifecycleTask && !lifecycleTask.isFinished();
}

tasks::Task<void> ShellSession::initialConnection(std::weak_ptr<ShellSession> weak) {
    auto session = weak.lock();
    if (!session)
        co_return;
    const auto cancellation = co_await tasks::currentCancellation();
    std::exception_ptr failure;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (attempt == 2) {
            if (session->closing)
                co_return;
            co_await tasks::sleepFor(session->timings.initialRetryPause);
        }
        if (session->closing || cancellation.isCancelled())
            co_return;
        try {
            co_await session->connectOnce();
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        session->teardown();
    }
    if (!session->closing)
        if (auto report = session->onFailed)
            report(sshErrorMessage(failure));
}

void ShellSession::teardown() {
    ++connId;
    connected = false;
    writer = nullptr;
    keepAliveTask.cancel();
    keepAliveTask = {};
    ptyTask.cancel();
    ptyTask = {};
    if (client)
        closeClientQuietly(std::exchange(client, nullptr));
}

tasks::Task<void> ShellSession::connectOnce() {
    const std::string username = conn.useRoot ? "root" : conn.username;
    auto connection = co_await withTimeout<SSHConnection>(
        timings.deadline, closeLateClient,
        [host = conn.host, username, password = conn.password, timeout = timings.connectTimeout,
         hostKeys = hostKeys](const AttemptCancellation& cancellation) {
            return connectSSH(host, username, password, timeout, hostKeys, cancellation);
        });
    if (closing) {
        co_await closeAndWait(connection);
        throw SSHFailure::closed();
    }

    const std::int64_t token = ++connId;
    ReadinessSignal readiness;
    auto task = tasks::startTask(terminal(weak_from_this(), connection,
                                          PtyRequest{kTerminalType, wireSize(cols), wireSize(rows)}, token,
                                          readiness));
    const auto outcome = co_await readiness.wait();
    if (outcome.kind == ReadinessSignal::Kind::ready && !closing) {
        client = connection;
        ptyTask = task;
        connected = true;
        reconnectAttempts = 0;
        startKeepAlive();
        co_return;
    }
    task.cancel();
    co_await closeAndWait(connection);
    if (outcome.kind == ReadinessSignal::Kind::failed)
        std::rethrow_exception(outcome.error);
    throw SSHFailure::closed();
}

tasks::Task<void> ShellSession::terminal(std::weak_ptr<ShellSession> weak,
                                         std::shared_ptr<SSHConnection> connection, PtyRequest request,
                                         std::int64_t token, ReadinessSignal readiness) {
    std::exception_ptr failure;
    try {
        auto channel = co_await openShell(connection, std::move(request));
        if (auto session = weak.lock(); session && session->connId == token) {
            session->writer = channel;
            if (session->readingPaused)
                channel->pauseReading();
        }
        readiness.signal({ReadinessSignal::Kind::ready, nullptr});
        // Nothing is read before connectOnce() has made the shell live: a shell that ends at
        // once must not end before that, or the session would stay live on a dead channel, and
        // the shell's first output comes after the reconnection's banner.
        co_await readiness.taken();
        // Output keeps being read to its end even when nobody wants it any more.
        while (auto chunk = co_await channel->nextOutput()) {
            auto session = weak.lock();
            if (session && session->connId == token && !session->closing)
                session->emit(*chunk);
        }
        channel->close();
    } catch (...) {
        failure = std::current_exception();
    }
    readiness.signal(failure ? ReadinessSignal::Outcome{ReadinessSignal::Kind::failed, failure}
                             : ReadinessSignal::Outcome{ReadinessSignal::Kind::ended, nullptr});
    // Every end of a live shell leads to a reconnection: a broken connection, a channel closed
    // by the server, the remote shell's exit.
    auto session = weak.lock();
    if (session && !session->closing && session->connId == token && session->connected) {
        session->connected = false;
        session->scheduleReconnect();
    }
}

void ShellSession::emit(const std::string& bytes) {
    // A copy: the callback may close the session, which drops onData.
    if (auto deliver = onData)
        deliver(bytes);
}

void ShellSession::pauseReading() {
    readingPaused = true;
    if (writer)
        writer->pauseReading();
}

void ShellSession::resumeReading() {
    readingPaused = false;
    if (writer)
        writer->resumeReading();
}

void ShellSession::close() {
    closing = true;
    lifecycleTask.cancel();
    inputTask.cancel();
    inputStream.finish();
    teardown();
    onData = nullptr;
    onFailed = nullptr;
}

} // namespace vyr::ssh
