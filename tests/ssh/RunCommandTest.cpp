// Running one command in an exec channel, against the scriptable test server.

#include "ssh/RunCommand.h"
#include "ssh/ConnectSSH.h"
#include "ssh/FailureText.h"
#include "ssh/SSHError.h"
#include "tests/ssh/SshTestSupport.h"
#include "tests/ssh/support/TestSshServer.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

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

    connection->close();
    connection->close();
    EXPECT_THROW(connection->execute("whoami"), SSHError);
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; }, std::chrono::seconds(5)));
}

} // namespace
} // namespace vyr::ssh
