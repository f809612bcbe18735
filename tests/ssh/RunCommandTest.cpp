// Running one command in an exec channel, against the scriptable test server.

#include "ssh/RunCommand.h"
#include "platform/tasks/Spawn.h"
#include "ssh/CloseClient.h"
#include "ssh/ConnectSSH.h"
#include "ssh/FailureText.h"
#include "ssh/SSHError.h"
#include "tests/ssh/SshTestSupport.h"
#include "tests/ssh/support/TestSshServer.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace vyr::ssh {
namespace {

using testing::ExecReply;
using testing::TestSshServer;
using testing::TestSshServerConfig;

TEST(RunCommandTest, GivesStandardOutputAndFailsOnExitStatusOrStandardError) {
    TestSshServerConfig config;
    config.accounts = {{"alice", "secret"}};
    config.onExec = [](const std::string& command) -> ExecReply {
        if (command == "whoami")
            return {"alice\n", "", 0};
        if (command == "noisy")
            return {"alice\n", "bash: warning: setlocale: LC_ALL: cannot change locale\nsecond line", 0};
        if (command == "fails")
            return {"", "", 1};
        return {"partial", "", 127};
    };
    TestSshServer server(config);
    testing::TempDir dir;
    AttemptCancellation never;
    auto connection =
        connectSSH("127.0.0.1", "alice", "secret", 5.0, HostKeyStore(dir / "known_hosts"), never);

    const struct {
        const char* command;
        std::optional<std::string> output;
        SSHError::Kind failure;
        std::string text;
    } cases[] = {
        {"whoami", "alice\n", {}, ""},
        {"noisy", std::nullopt, SSHError::Kind::commandWroteToStandardError,
         "La commande « noisy » a écrit sur sa sortie d'erreur : bash: warning: setlocale: LC_ALL: cannot "
         "change "
         "locale"},
        {"fails", std::nullopt, SSHError::Kind::commandFailed,
         "La commande « fails » a échoué (code de sortie 1)."},
        {"missing", std::nullopt, SSHError::Kind::commandFailed,
         "La commande « missing » a échoué (code de sortie 127)."},
    };
    // Several commands over one connection, each in its own channel.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::optional<std::string> output;
        std::exception_ptr failure;
        testing::runTask(
            [](auto connection, std::string command, auto& output, auto& failure) -> tasks::Task<void> {
                try {
                    output = co_await runCommand(connection, command);
                } catch (...) {
                    failure = std::current_exception();
                }
            }(connection, c.command, output, failure));
        EXPECT_EQ(output, c.output);
        if (!c.output) {
            ASSERT_TRUE(failure);
            try {
                std::rethrow_exception(failure);
            } catch (const SSHError& error) {
                EXPECT_EQ(error.kind(), c.failure);
            }
            EXPECT_FALSE(isAuthenticationFailure(failure));
            EXPECT_EQ(sshErrorMessage(failure), c.text);
        }
    }
    EXPECT_EQ(server.execCommands(), (std::vector<std::string>{"whoami", "noisy", "fails", "missing"}));

    closeClientQuietly(connection);
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; }, std::chrono::seconds(5)));
    connection->close();
    EXPECT_THROW(connection->execute("whoami"), SSHError);
}

TEST(RunCommandTest, CloseFromAnotherThreadInterruptsARunningCommand) {
    // The command's reply is held back until the test has seen the task end: only the close can
    // have ended it. The server's wait is bounded, so that a failed test still ends.
    std::atomic<bool> replyAllowed{false};
    TestSshServerConfig config;
    config.accounts = {{"alice", "secret"}};
    config.onExec = [&replyAllowed](const std::string&) -> ExecReply {
        const auto end = std::chrono::steady_clock::now() + testing::hangGuard(std::chrono::seconds(10));
        while (!replyAllowed && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return {"too late\n", "", 0};
    };
    TestSshServer server(config);
    testing::TempDir dir;
    AttemptCancellation never;
    auto connection =
        connectSSH("127.0.0.1", "alice", "secret", 5.0, HostKeyStore(dir / "known_hosts"), never);

    std::optional<std::string> output;
    bool failed = false;
    auto handle = tasks::startTask([](auto connection, auto& output, bool& failed) -> tasks::Task<void> {
        try {
            output = co_await runCommand(connection, "wait");
        } catch (const SSHError&) {
            failed = true;
        }
    }(connection, output, failed));
    ASSERT_TRUE(test::waitUntil([&] { return server.execCommands().size() == 1; }, std::chrono::seconds(5)));
    connection->close();

    const bool finished = test::waitUntil([&] { return handle.isFinished(); }, std::chrono::seconds(10));
    replyAllowed = true;
    ASSERT_TRUE(finished);
    EXPECT_TRUE(failed);
    EXPECT_EQ(output, std::nullopt);
}

} // namespace
} // namespace vyr::ssh
