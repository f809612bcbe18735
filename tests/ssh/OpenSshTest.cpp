// End to end against the real OpenSSH sshd, with a test account.

#include "ssh/ConnectSSH.h"
#include "ssh/RunCommand.h"
#include "tests/ssh/SshTestSupport.h"
#include "tests/ssh/support/WithOpenSsh.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace vyr::ssh {
namespace {

using testing::OpenSshServer;

class OpenSshTest : public testing::WithOpenSsh<> {
  protected:
    testing::TempDir dir;
    HostKeyStore hostKeys{dir / "known_hosts"};
};

TEST_F(OpenSshTest, ProbeIsOnlineWithTheRightPasswordAndErrorWithAWrongOne) {
    EXPECT_EQ(test::runProbe(test::loopbackConn(OpenSshServer::kUser, OpenSshServer::kPassword), hostKeys),
              SSHState::online);
    EXPECT_EQ(test::runProbe(test::loopbackConn(OpenSshServer::kUser, "wrong"), hostKeys), SSHState::error);
}

TEST_F(OpenSshTest, WhoamiAnswersTheAccountName) {
    AttemptCancellation never;
    auto connection =
        connectSSH("127.0.0.1", OpenSshServer::kUser, OpenSshServer::kPassword, 5.0, hostKeys, never);
    std::string output;
    testing::runTask([](auto connection, std::string& output) -> tasks::Task<void> {
        output = co_await runCommand(connection, "whoami");
    }(connection, output));
    EXPECT_EQ(output, std::string(OpenSshServer::kUser) + "\n");
    connection->close();
}

} // namespace
} // namespace vyr::ssh
