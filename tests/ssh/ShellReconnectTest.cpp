// Reconnection of shell sessions after a loss, with its banners, against the scriptable test
// server.

#include "ssh/ShellIoThread.h"
#include "tests/ssh/ShellTestSupport.h"

#include <functional>
#include <optional>

namespace vyr::ssh {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using testing::TestSshServer;

// The banners, byte for byte.
std::string waiting(int seconds, int attempt) {
    return "\r\n\x1b[33m[Connexion perdue. Reconnexion dans " + std::to_string(seconds) + "s... (tentative " +
           std::to_string(attempt) + "/5)]\x1b[0m\r\n";
}
const std::string kSuccess = "\r\n\x1b[32m[Reconnect\xc3\xa9 avec succ\xc3\xa8s]\x1b[0m\r\n";
const std::string kFailure = "\r\n\x1b[31m[\xc3\x89"
                             "chec des tentatives de reconnexion. Appuyez sur une touche pour "
                             "r\xc3\xa9"
                             "essayer.]\x1b[0m\r\n";

class ShellReconnectTest : public test::ShellSessionFixture {
  protected:
    std::shared_ptr<ShellSession> liveSession(ShellTimings timings = test::fastTimings()) {
        auto session = makeSession(timings);
        session->start(80, 24);
        EXPECT_TRUE(waitUntil([&] { return session->connected; }, 10s));
        return session;
    }
};

TEST_F(ShellReconnectTest, TheBannersHaveTheirExactLengths) {
    EXPECT_EQ(waiting(3, 1).size(), 71u);
    EXPECT_EQ(kSuccess.size(), 39u);
    EXPECT_EQ(kFailure.size(), 92u);
}

TEST_F(ShellReconnectTest, ALostShellIsAnnouncedAndReconnectedWhateverEndedIt) {
    TestSshServer server(test::aliceServer());
    const struct {
        const char* name;
        std::function<void(TestSshServer&)> lose;
    } cases[] = {
        {"remote shell exits", [](TestSshServer& s) { s.endShells(); }},
        {"channel closed", [](TestSshServer& s) { s.closeShellChannels(); }},
        {"connection dropped", [](TestSshServer& s) { s.dropConnections(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data.clear();
        const int shells = server.shellsStarted();
        auto session = liveSession();
        c.lose(server);
        ASSERT_TRUE(waitForData(kSuccess));
        EXPECT_EQ(data, waiting(3, 1) + kSuccess);
        EXPECT_TRUE(session->connected);
        EXPECT_FALSE(session->reconnecting);
        EXPECT_EQ(session->reconnectAttempts, 0);
        EXPECT_EQ(server.shellsStarted(), shells + 2);

        // Keystrokes reach the new shell.
        session->inputStream.yield(ShellSession::Input::keys("after"));
        EXPECT_TRUE(waitForData(kSuccess + "after"));
        session->close();
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(ShellReconnectTest, AServerGoneForGoodGetsFiveAttemptsThenTheNextKeyPressStartsAgain) {
    TestSshServer server(test::aliceServer());
    auto session = liveSession();
    server.stopListening();
    server.dropConnections();
    ASSERT_TRUE(waitForData(kFailure));
    EXPECT_EQ(data,
              waiting(3, 1) + waiting(6, 2) + waiting(9, 3) + waiting(12, 4) + waiting(15, 5) + kFailure);
    EXPECT_FALSE(session->reconnecting);
    EXPECT_EQ(session->reconnectAttempts, 0);

    // The key press starts a new loop at attempt 1; its bytes are not sent.
    server.listenAgain();
    data.clear();
    session->inputStream.yield(ShellSession::Input::keys("k"));
    ASSERT_TRUE(waitForData(kSuccess));
    EXPECT_EQ(data, waiting(3, 1) + kSuccess);
    EXPECT_EQ(server.shellInput(), "");
    EXPECT_TRUE(failures.empty());
}

TEST_F(ShellReconnectTest, AShellThatEndsAsItOpensIsReconnectedEveryTime) {
    auto config = test::aliceServer();
    config.shellExitsAtOnce = "bye\r\n";
    TestSshServer server(config);
    // The end of such a shell may already wait at its terminal's first read; several sessions
    // make that order all but certain to come up.
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        data.clear();
        const int shells = server.shellsStarted();
        auto session = makeSession();
        session->start(80, 24);
        // Every end of a live shell leads to a reconnection, which opens the next shell.
        ASSERT_TRUE(waitUntil([&] { return server.shellsStarted() >= shells + 3; }, 10s))
            << server.shellsStarted() - shells << " shells, connected " << session->connected;
        EXPECT_EQ(data.substr(0, 5 + waiting(3, 1).size() + kSuccess.size()),
                  "bye\r\n" + waiting(3, 1) + kSuccess);
        session->close();
        EXPECT_TRUE(waitUntil([&] { return server.connectionsOpen() == 0; }, 5s));
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(ShellReconnectTest, CloseDuringAPauseEndsTheLoopSilently) {
    TestSshServer server(test::aliceServer());
    auto timings = test::fastTimings();
    timings.reconnectPauseStep = 1s;
    auto session = liveSession(timings);
    server.endShells();
    ASSERT_TRUE(waitForData(waiting(3, 1)));
    session->close();
    // Everything the loop does, it does in its task: once that has ended, nothing more comes.
    ASSERT_TRUE(waitUntil([&] { return session->lifecycleTask.isFinished(); }, 5s));
    EXPECT_EQ(data, waiting(3, 1));
    EXPECT_EQ(server.connectionsAccepted(), 1);
    EXPECT_FALSE(session->reconnecting);
    EXPECT_TRUE(waitUntil([&] { return server.connectionsOpen() == 0; }, 5s));
}

TEST_F(ShellReconnectTest, CloseDuringAnAttemptEndsTheLoopSilentlyAndClosesTheLateConnection) {
    const auto config = test::aliceServer();
    std::optional<TestSshServer> server(config);
    auto session = liveSession();
    // The server comes back slow (with the same host key), so that the attempt is still under
    // way when the window closes.
    server.reset();
    auto slow = config;
    slow.delayBeforeAuth = 700ms;
    server.emplace(slow);
    ASSERT_TRUE(waitUntil([&] { return server->connectionsAccepted() == 1; }, 5s));
    session->close();
    EXPECT_TRUE(waitUntil([&] { return !session->reconnecting; }, 5s));
    ASSERT_EQ(server->passwordAttempts().size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return server->connectionsOpen() == 0; }, 5s));
    // Once the loop's task has ended, it can neither write nor open a shell.
    ASSERT_TRUE(waitUntil([&] { return session->lifecycleTask.isFinished(); }, 5s));
    EXPECT_EQ(data, waiting(3, 1));
    EXPECT_EQ(server->shellsStarted(), 0);
    EXPECT_TRUE(failures.empty());
}

TEST_F(ShellReconnectTest, TwentyReconnectionsLeaveNoDescriptorThreadOrConnection) {
    TestSshServer server(test::aliceServer());
    auto timings = test::fastTimings();
    timings.connectTimeout = 1.0;
    timings.deadline = 1.0;
    auto session = liveSession(timings);
    testing::spinFor(1500ms);
    const auto descriptors = test::openDescriptors();
    const int threads = test::threadCount();
    for (int i = 0; i < 20; ++i) {
        const int shells = server.shellsStarted();
        server.dropConnections();
        ASSERT_TRUE(
            waitUntil([&] { return session->connected && server.shellsStarted() == shells + 1; }, 10s));
    }
    ASSERT_TRUE(waitUntil([&] { return server.connectionsOpen() == 1; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return test::openDescriptors() == descriptors; }, 5s))
        << descriptors << " descriptors before, " << test::openDescriptors() << " after";
    EXPECT_EQ(test::threadCount(ShellIoThread::kThreadName), 1);
    EXPECT_TRUE(waitUntil([&] { return test::threadCount() <= threads + 2; }, 10s))
        << threads << " threads before, " << test::threadCount() << " after";
    session->close();
    EXPECT_TRUE(waitUntil([&] { return server.connectionsOpen() == 0; }, 5s));
}

} // namespace
} // namespace vyr::ssh
