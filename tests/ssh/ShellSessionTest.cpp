// Shell sessions against the scriptable test server: the pseudo-terminal, keystrokes, sizes,
// the keep-alive and the initial connection.

#include "ssh/ReconnectBanners.h"
#include "ssh/ShellIoThread.h"
#include "tests/ssh/ShellTestSupport.h"

namespace vyr::ssh {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using testing::TestSshServer;

class ShellSessionTest : public test::ShellSessionFixture {};

TEST_F(ShellSessionTest, StartSizeGoesIntoThePtyRequestWithNoPixels) {
    TestSshServer server(test::aliceServer());
    const struct {
        std::int64_t cols, rows;
        int wireCols, wireRows;
    } cases[] = {{0, 30, 80, 30}, {120, 40, 120, 40}, {-3, 0, 80, 24}, {1, 1, 1, 1}};
    for (const auto& c : cases) {
        auto session = makeSession();
        session->start(c.cols, c.rows);
        ASSERT_TRUE(waitUntil([&] { return session->connected; }, 10s));
        const auto pty = server.ptyRequests().back();
        EXPECT_EQ(pty.term, "xterm-256color");
        EXPECT_EQ(pty.cols, c.wireCols);
        EXPECT_EQ(pty.rows, c.wireRows);
        EXPECT_EQ(pty.pixelWidth, 0);
        EXPECT_EQ(pty.pixelHeight, 0);
        session->close();
    }
    EXPECT_EQ(server.ptyRequests().size(), std::size(cases));
    EXPECT_TRUE(data.empty());
}

TEST_F(ShellSessionTest, KeystrokesReachTheShellInOrderAndItsOutputReachesOnData) {
    TestSshServer server(test::aliceServer());
    auto session = makeSession();
    session->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return session->connected; }, 10s));
    std::string typed;
    for (int i = 0; i < 200; ++i) {
        const std::string key = std::to_string(i) + (i % 7 == 0 ? "\r" : " ");
        session->inputStream.yield(ShellSession::Input::keys(key));
        typed += key;
    }
    ASSERT_TRUE(waitUntil([&] { return data.size() >= typed.size(); }, 10s));
    EXPECT_EQ(data, typed);
    EXPECT_EQ(server.shellInput(), typed);
}

TEST_F(ShellSessionTest, OutputAlreadyOnItsWayNeverReachesOnDataAfterClose) {
    TestSshServer server(test::aliceServer());
    auto session = makeSession();
    int calls = 0;
    tasks::TaskHandle terminal;
    session->onData = [&](const std::string&) {
        ++calls;
        terminal = session->ptyTask;
        session->close();
    };
    session->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return session->connected; }, 10s));
    // The echo comes back in many chunks; the first one closes the window.
    session->inputStream.yield(ShellSession::Input::keys(std::string(300000, 'y')));
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }, 10s));
    // The shell's output reaches onData only from its terminal task: once that has ended,
    // nothing more can come.
    ASSERT_TRUE(terminal);
    ASSERT_TRUE(waitUntil([&] { return terminal.isFinished(); }, 10s));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(waitUntil([&] { return server.connectionsOpen() == 0; }, 5s));
}

TEST_F(ShellSessionTest, AResizeWhileNotLiveSendsNothingAndTheNextPtyRequestCarriesIt) {
    TestSshServer server(test::aliceServer());
    auto timings = test::fastTimings();
    timings.reconnectPauseStep = 500ms;
    auto session = makeSession(timings);
    session->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return session->connected; }, 10s));
    server.endShells();
    ASSERT_TRUE(waitUntil([&] { return session->reconnecting; }, 5s));
    const auto changesBefore = server.windowChanges().size();
    session->inputStream.yield(ShellSession::Input::resize(90, 33));
    ASSERT_TRUE(waitUntil([&] { return session->connected; }, 10s));
    EXPECT_EQ(server.windowChanges().size(), changesBefore);
    ASSERT_EQ(server.ptyRequests().size(), 2u);
    EXPECT_EQ(server.ptyRequests()[1].cols, 90);
    EXPECT_EQ(server.ptyRequests()[1].rows, 33);
}

TEST_F(ShellSessionTest, TheKeepAliveRepeatsTheLatestSizeWithNoPixels) {
    TestSshServer server(test::aliceServer());
    auto session = makeSession();
    session->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return session->connected; }, 10s));
    session->inputStream.yield(ShellSession::Input::resize(100, 30));
    // The resize itself, then at least two keep-alives.
    ASSERT_TRUE(waitUntil([&] { return server.windowChanges().size() >= 3; }, 5s));
    for (const auto& change : server.windowChanges()) {
        EXPECT_EQ(change.cols, 100);
        EXPECT_EQ(change.rows, 30);
        EXPECT_EQ(change.pixelWidth, 0);
        EXPECT_EQ(change.pixelHeight, 0);
    }
    // Sizes beyond what the protocol carries are clamped.
    session->inputStream.yield(ShellSession::Input::resize(5'000'000'000, 40));
    ASSERT_TRUE(waitUntil([&] { return server.windowChanges().back().rows == 40; }, 5s));
    EXPECT_EQ(static_cast<std::uint32_t>(server.windowChanges().back().cols), 4294967295u);

    // While the shell is lost the keep-alive sends nothing.
    server.stopListening();
    server.dropConnections();
    ASSERT_TRUE(waitUntil([&] { return !session->connected; }, 5s));
    const auto sent = server.windowChanges().size();
    // The reconnection loop gives up after five pauses of 50 to 250 ms on the same loop's
    // timers: by then the 300 ms keep-alive has come due at least twice since the loss.
    ASSERT_TRUE(waitForData(failureBanner()));
    EXPECT_EQ(server.windowChanges().size(), sent);
}

TEST_F(ShellSessionTest, ARefusedConnectionFailsOnceAfterTwoAttemptsAndWritesNothing) {
    // Nothing listens on port 22.
    auto session = makeSession();
    const auto started = std::chrono::steady_clock::now();
    session->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return !failures.empty(); }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, test::fastTimings().initialRetryPause);
    // Only the initial connection's task reports a failure; once it has ended, no other comes.
    ASSERT_TRUE(waitUntil([&] { return session->lifecycleTask.isFinished(); }, 5s));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Connexion refusée par le serveur (le service SSH est-il démarré ?).");
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(session->connected);
    EXPECT_FALSE(session->reconnecting);
}

TEST_F(ShellSessionTest, ASecondAttemptThatSucceedsReportsNothing) {
    auto timings = test::fastTimings();
    timings.initialRetryPause = 1s;
    auto session = makeSession(timings);
    session->start(80, 24);
    // The first attempt has failed once it has been torn down, which counts a connection.
    ASSERT_TRUE(waitUntil([&] { return session->connId >= 1; }, 5s));
    TestSshServer server(test::aliceServer());
    ASSERT_TRUE(waitUntil([&] { return session->connected; }, 10s));
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(data.empty());
}

TEST_F(ShellSessionTest, UseRootLogsInAsRoot) {
    TestSshServer server(test::aliceServer());
    auto session = makeSession(test::fastTimings(), true, "rootpw");
    session->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return session->connected; }, 10s));
    ASSERT_EQ(server.passwordAttempts().size(), 1u);
    EXPECT_EQ(server.passwordAttempts()[0].user, "root");
}

TEST_F(ShellSessionTest, AKeyPressDuringTheInitialConnectionIsDroppedAndStartsNothing) {
    auto config = test::aliceServer();
    config.delayBeforeAuth = 500ms;
    TestSshServer server(config);
    auto session = makeSession();
    session->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return server.connectionsAccepted() == 1; }, 5s));
    ASSERT_FALSE(session->connected);
    session->inputStream.yield(ShellSession::Input::keys("x"));
    ASSERT_TRUE(waitUntil([&] { return session->connected; }, 10s));
    // Key presses are handled in order: once a later one has been echoed, the first has been
    // handled, and a reconnection it started would still be under way.
    session->inputStream.yield(ShellSession::Input::keys("y"));
    ASSERT_TRUE(waitForData("y"));
    EXPECT_EQ(server.connectionsAccepted(), 1);
    EXPECT_FALSE(session->reconnecting);
    EXPECT_EQ(server.shellInput(), "y");
    EXPECT_EQ(data, "y");
}

TEST_F(ShellSessionTest, CloseDuringTheInitialConnectionClosesTheLateConnectionSilently) {
    auto config = test::aliceServer();
    config.delayBeforeAuth = 700ms;
    TestSshServer server(config);
    auto session = makeSession();
    session->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return server.connectionsAccepted() == 1; }, 5s));
    session->close();
    // The race goes on, delivers its connection, and that connection is closed unused.
    ASSERT_TRUE(waitUntil([&] { return server.passwordAttempts().size() == 1; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return server.connectionsOpen() == 0; }, 5s));
    // The connection task goes on after close() until its race delivers; once it has ended,
    // the session does nothing more.
    ASSERT_TRUE(waitUntil([&] { return session->lifecycleTask.isFinished(); }, 5s));
    EXPECT_EQ(server.shellsStarted(), 0);
    EXPECT_EQ(server.connectionsAccepted(), 1);
    EXPECT_FALSE(session->connected);
    EXPECT_FALSE(session->reconnecting);
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(data.empty());
}

TEST_F(ShellSessionTest, OpenAndCloseCyclesLeaveNoDescriptorThreadOrConnection) {
    TestSshServer server(test::aliceServer());
    // Short race deadlines, so that their sleeping deadline threads end soon.
    auto timings = test::fastTimings();
    timings.connectTimeout = 1.0;
    timings.deadline = 1.0;
    const auto cycle = [&] {
        auto session = makeSession(timings);
        session->start(80, 24);
        EXPECT_TRUE(waitUntil([&] { return session->connected; }, 10s));
        session->inputStream.yield(ShellSession::Input::keys("x"));
        session->close();
        sessions.clear();
    };
    cycle();
    ASSERT_TRUE(waitUntil([&] { return server.connectionsOpen() == 0; }, 5s));
    testing::spinFor(1500ms);
    const auto descriptors = test::openDescriptors();
    const int threads = test::threadCount();
    for (int i = 0; i < 100; ++i)
        cycle();
    EXPECT_TRUE(waitUntil([&] { return server.connectionsOpen() == 0; }, 10s));
    EXPECT_EQ(server.shellsStarted(), 101);
    EXPECT_TRUE(waitUntil([&] { return test::openDescriptors() == descriptors; }, 5s))
        << descriptors << " descriptors before, " << test::openDescriptors() << " after";
    EXPECT_EQ(test::threadCount(ShellIoThread::kThreadName), 1);
    // GLib keeps up to two idle workers of its pool.
    EXPECT_TRUE(waitUntil([&] { return test::threadCount() <= threads + 2; }, 10s))
        << threads << " threads before, " << test::threadCount() << " after";
}

} // namespace
} // namespace vyr::ssh
