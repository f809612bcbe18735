// A shell session end to end against the real OpenSSH sshd.

#include "tests/ssh/ShellTestSupport.h"
#include "tests/ssh/support/WithOpenSsh.h"

namespace vyr::ssh {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using testing::OpenSshServer;

class ShellOpenSshTest : public testing::WithOpenSsh<test::ShellSessionFixture> {};

TEST_F(ShellOpenSshTest, TheShellSeesItsTerminalAndReconnectsAfterExit) {
    auto session =
        ShellSession::create(Conn{"key", "127.0.0.1", OpenSshServer::kUser, OpenSshServer::kPassword, false},
                             hostKeys, test::fastTimings());
    sessions.push_back(session);
    session->onData = [this](const std::string& bytes) { data += bytes; };
    session->start(100, 30);
    ASSERT_TRUE(waitUntil([&] { return session->connected; }, 10s));
    session->inputStream.yield(ShellSession::Input::keys("echo \"[$TERM]\"; stty size\r"));
    EXPECT_TRUE(waitForData("[xterm-256color]"));
    EXPECT_TRUE(waitForData("30 100"));

    session->inputStream.yield(ShellSession::Input::resize(120, 40));
    session->inputStream.yield(ShellSession::Input::keys("stty size\r"));
    EXPECT_TRUE(waitForData("40 120"));

    // The remote shell's exit starts a reconnection, and the new shell has the latest size.
    session->inputStream.yield(ShellSession::Input::keys("exit\r"));
    ASSERT_TRUE(waitForData("\x1b[32m[Reconnect"));
    EXPECT_TRUE(session->connected);
    data.clear();
    session->inputStream.yield(ShellSession::Input::keys("stty size\r"));
    EXPECT_TRUE(waitForData("40 120"));
}

TEST_F(ShellOpenSshTest, ALoginShellThatExitsAtOnceIsReconnectedEveryTime) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        data.clear();
        auto session = ShellSession::create(
            Conn{"key", "127.0.0.1", OpenSshServer::kQuitUser, OpenSshServer::kPassword, false}, hostKeys,
            test::fastTimings());
        sessions.push_back(session);
        session->onData = [this](const std::string& bytes) { data += bytes; };
        session->start(80, 24);
        // Each shell ends as it opens: a reconnection follows every one of them. The order that
        // went wrong comes up now and then only, so it takes several of them.
        const std::string success = "\x1b[32m[Reconnect";
        const auto successes = [&] {
            int count = 0;
            for (auto at = data.find(success); at != std::string::npos; at = data.find(success, at + 1))
                ++count;
            return count;
        };
        ASSERT_TRUE(waitUntil([&] { return successes() >= 8; }, 30s))
            << successes() << " reconnections, connected " << session->connected;
        session->close();
    }
}

} // namespace
} // namespace vyr::ssh
