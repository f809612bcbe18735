// A server that accepts TCP connections and never speaks: every attempt ends at its own race's
// deadline with the time-out text, never earlier through libssh's own time-out.

#include "platform/tasks/Spawn.h"
#include "ssh/CloseClient.h"
#include "ssh/ConnectSSH.h"
#include "ssh/FailureText.h"
#include "ssh/Probe.h"
#include "ssh/SSHError.h"
#include "ssh/WithTimeout.h"
#include "tests/ssh/ShellTestSupport.h"

#include <optional>

namespace vyr::ssh {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::waitUntil;
using testing::TestSshServer;

const std::string kTimeoutText = "Délai de connexion dépassé.";

testing::TestSshServerConfig silentServer() {
    auto config = test::aliceServer();
    config.delayBeforeBanner = std::nullopt;
    return config;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One race as connectOnce() and probe() run it, with what it ended in and when.
struct RaceOutcome {
    std::optional<std::string> text;
    double seconds = 0;
};

tasks::TaskHandle startRace(double deadline, double connectTimeout, HostKeyStore hostKeys,
                            RaceOutcome& outcome) {
    return tasks::startTask([](double deadline, double connectTimeout, HostKeyStore hostKeys,
                               RaceOutcome& outcome) -> tasks::Task<void> {
        const auto start = Clock::now();
        try {
            co_await withTimeout<SSHConnection>(
                deadline, closeLateClient, [=](const AttemptCancellation& cancellation) {
                    return connectSSH("127.0.0.1", "alice", "secret", connectTimeout, hostKeys, cancellation);
                });
            outcome.text = "connected";
        } catch (...) {
            outcome.text = sshErrorMessage(std::current_exception());
        }
        outcome.seconds = secondsSince(start);
    }(deadline, connectTimeout, std::move(hostKeys), outcome));
}

class SilentServerTest : public test::ShellSessionFixture {};

// The initial connection, a reconnection and a probe all run against the silent server at once,
// so that the whole test takes as long as the longest of them.
TEST_F(SilentServerTest, EveryAttemptEndsAtItsOwnDeadlineWithTheTimeOutText) {
    std::optional<TestSshServer> live(test::aliceServer());
    // A live shell first: its loss starts the reconnection loop against the silent server.
    std::vector<std::pair<double, std::string>> reconnectData;
    auto reconnecting = makeSession();
    const auto testStart = Clock::now();
    reconnecting->onData = [&](const std::string& bytes) {
        reconnectData.emplace_back(secondsSince(testStart), bytes);
    };
    reconnecting->start(80, 24);
    ASSERT_TRUE(waitUntil([&] { return reconnecting->connected; }, 10s));
    auto silentConfig = silentServer(); // its key is made before the live server goes
    live.reset();
    TestSshServer silent(silentConfig);

    const auto start = Clock::now();
    auto initial = makeSession();
    std::optional<double> failedAfter;
    initial->onFailed = [&](const std::string& text) {
        failures.push_back(text);
        failedAfter = secondsSince(start);
    };
    initial->start(80, 24);
    const ShellTimings shell;
    RaceOutcome shellRace, probeRace;
    startRace(shell.deadline, shell.connectTimeout, hostKeys, shellRace);
    startRace(kTestDeadline, kTestConnectTimeout, hostKeys, probeRace);

    // The initial connection makes two attempts with a pause between them.
    ASSERT_TRUE(waitUntil([&] { return failedAfter.has_value(); }, 40s));
    EXPECT_EQ(failures, std::vector<std::string>{kTimeoutText});
    const double twoDeadlines =
        2 * shell.deadline + std::chrono::duration<double>(test::fastTimings().initialRetryPause).count();
    EXPECT_GE(*failedAfter, twoDeadlines);
    EXPECT_LT(*failedAfter, twoDeadlines + 1.5);

    ASSERT_EQ(shellRace.text, kTimeoutText);
    EXPECT_GE(shellRace.seconds, shell.deadline);
    EXPECT_LT(shellRace.seconds, shell.deadline + 1.0);
    ASSERT_EQ(probeRace.text, kTimeoutText);
    EXPECT_GE(probeRace.seconds, kTestDeadline);
    EXPECT_LT(probeRace.seconds, kTestDeadline + 1.0);

    // The reconnection's first attempt lasts the shell's whole deadline: its second waiting
    // banner comes that long after the first one (plus the first pause).
    ASSERT_TRUE(waitUntil([&] { return reconnectData.size() >= 2; }, 30s));
    EXPECT_NE(reconnectData[0].second.find("(tentative 1/5)"), std::string::npos);
    EXPECT_NE(reconnectData[1].second.find("(tentative 2/5)"), std::string::npos);
    const double pause = std::chrono::duration<double>(test::fastTimings().reconnectPauseStep).count();
    const double attempt = reconnectData[1].first - reconnectData[0].first - pause;
    EXPECT_GE(attempt, shell.deadline);
    EXPECT_LT(attempt, shell.deadline + 1.0);
}

// libssh's own time-out, when it still runs out first (an attempt that no race bounds), is the
// connection time-out too, not a protocol error.
TEST_F(SilentServerTest, LibsshsOwnTimeOutIsAConnectionTimeOut) {
    TestSshServer silent(silentServer());
    AttemptCancellation never;
    const auto start = Clock::now();
    try {
        connectSSH("127.0.0.1", "alice", "secret", 1.0, hostKeys, never);
        FAIL() << "a silent server let the connection through";
    } catch (const SSHError& error) {
        EXPECT_EQ(error.kind(), SSHError::Kind::connectTimeout) << error.description();
        EXPECT_EQ(sshErrorMessage(std::current_exception()), kTimeoutText);
    }
    EXPECT_LT(secondsSince(start), 3.0);
}

} // namespace
} // namespace vyr::ssh
