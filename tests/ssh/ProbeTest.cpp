// Probes and connection attempts against the scriptable test server on 127.0.0.1:22.

#include "platform/process/OpenDescriptors.h"
#include "platform/tasks/Spawn.h"
#include "ssh/CloseClient.h"
#include "ssh/ConnectSSH.h"
#include "ssh/FailureText.h"
#include "ssh/ProbeDescriptors.h"
#include "ssh/SSHError.h"
#include "ssh/WithTimeout.h"
#include "tests/ssh/SshTestSupport.h"
#include "tests/ssh/support/SilentListener.h"
#include "tests/ssh/support/TestSshServer.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

namespace vyr::ssh {
namespace {

using namespace std::chrono_literals;
using test::loopbackConn;
using test::runProbe;
using testing::TestSshServer;
using testing::TestSshServerConfig;

TestSshServerConfig aliceServer() {
    TestSshServerConfig config;
    config.accounts = {{"alice", "secret"}, {"root", "rootpw"}};
    return config;
}

class ProbeTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    HostKeyStore hostKeys{dir / "known_hosts"};
};

TEST_F(ProbeTest, AcceptedCredentialsGiveOnlineAndTheConnectionIsClosed) {
    TestSshServer server(aliceServer());
    EXPECT_EQ(runProbe(loopbackConn("alice", "secret"), hostKeys), SSHState::online);
    ASSERT_EQ(server.passwordAttempts().size(), 1u);
    EXPECT_EQ(server.passwordAttempts()[0].user, "alice");
    EXPECT_EQ(server.passwordAttempts()[0].password, "secret");
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; }, 5s));

    // Nothing stays open in this process either, whether the login succeeds or not.
    const auto before = test::openDescriptors();
    EXPECT_EQ(runProbe(loopbackConn("alice", "secret"), hostKeys), SSHState::online);
    EXPECT_EQ(runProbe(loopbackConn("alice", "wrong"), hostKeys), SSHState::error);
    EXPECT_TRUE(test::waitUntil([&] { return test::openDescriptors() == before; }, 5s))
        << before << " descriptors before, " << test::openDescriptors() << " after";
}

TEST_F(ProbeTest, FailuresGiveErrorOrOfflineAndLeaveNoConnectionOpen) {
    const struct {
        const char* name;
        std::optional<TestSshServerConfig> server; // nullopt: nothing listens on port 22
        std::string password;
        SSHState expected;
        bool passwordSent;
    } cases[] = {
        {"refused password", aliceServer(), "wrong", SSHState::error, true},
        {"no password method",
         [] {
             auto config = aliceServer();
             config.offerPassword = false;
             return config;
         }(),
         "secret", SSHState::error, false},
        {"closed port", std::nullopt, "secret", SSHState::offline, false},
        {"never answers",
         [] {
             auto config = aliceServer();
             config.delayBeforeBanner = std::nullopt;
             return config;
         }(),
         "secret", SSHState::offline, false},
        {"stalls before authentication",
         [] {
             auto config = aliceServer();
             config.delayBeforeAuth = 60s;
             return config;
         }(),
         "secret", SSHState::offline, false},
        {"sends garbage",
         [] {
             auto config = aliceServer();
             config.garbage = std::string("HTTP/1.1 400 Bad Request\r\n\r\n\x01\x02\xff", 31);
             return config;
         }(),
         "secret", SSHState::offline, false},
        {"closes after its banner",
         [] {
             auto config = aliceServer();
             config.garbage = "SSH-2.0-OpenSSH_9.2\r\n";
             return config;
         }(),
         "secret", SSHState::offline, false},
        {"closes at once",
         [] {
             auto config = aliceServer();
             config.garbage = "";
             return config;
         }(),
         "secret", SSHState::offline, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case's server has a key of its own: each case gets a trust store of its own.
        testing::TempDir caseDir;
        HostKeyStore caseKeys(caseDir / "known_hosts");
        std::optional<TestSshServer> server;
        if (c.server)
            server.emplace(*c.server);
        EXPECT_EQ(runProbe(loopbackConn("alice", c.password), caseKeys), c.expected);
        if (server) {
            EXPECT_EQ(!server->passwordAttempts().empty(), c.passwordSent);
            EXPECT_TRUE(test::waitUntil([&] { return server->connectionsOpen() == 0; }, 5s));
        }
    }
}

TEST_F(ProbeTest, UseRootLogsInAsRootWhateverTheUserName) {
    TestSshServer server(aliceServer());
    EXPECT_EQ(runProbe(loopbackConn("alice", "rootpw", true), hostKeys), SSHState::online);
    ASSERT_FALSE(server.userNames().empty());
    for (const auto& user : server.userNames())
        EXPECT_EQ(user, "root");
}

TEST_F(ProbeTest, FirstConnectionRecordsTheHostKeyAndAChangedKeyIsRefusedBeforeThePassword) {
    auto original = aliceServer();
    {
        TestSshServer server(original);
        EXPECT_EQ(runProbe(loopbackConn("alice", "secret"), hostKeys), SSHState::online);
    }
    EXPECT_EQ(testing::readFile(hostKeys.path()),
              "127.0.0.1 " + original.hostKey.typeName() + " " + original.hostKey.publicBase64() + "\n");
    EXPECT_EQ(testing::permissionsOf(hostKeys.path()), 0600u);

    auto impostor = aliceServer(); // a fresh key
    TestSshServer server(impostor);
    for (int attempt = 0; attempt < 2; ++attempt) {
        AttemptCancellation never;
        try {
            connectSSH("127.0.0.1", "alice", "secret", kTestConnectTimeout, hostKeys, never);
            ADD_FAILURE() << "a changed host key was accepted";
        } catch (const SSHError& error) {
            EXPECT_EQ(error.kind(), SSHError::Kind::hostKeyChanged);
            const auto text = sshErrorMessage(std::current_exception());
            EXPECT_NE(text.find("a changé"), std::string::npos) << text;
            EXPECT_NE(text.find(hostKeys.path().string()), std::string::npos) << text;
        }
    }
    EXPECT_EQ(runProbe(loopbackConn("alice", "secret"), hostKeys), SSHState::offline);
    EXPECT_TRUE(server.passwordAttempts().empty());
    EXPECT_EQ(server.connectionsAccepted(), 3);
    // The recorded key stays.
    EXPECT_NE(testing::readFile(hostKeys.path()).find(original.hostKey.publicBase64()), std::string::npos);
}

TEST_F(ProbeTest, ConnectFailuresKeepTheirErrnoAndResolverFailure) {
    AttemptCancellation never;
    try {
        connectSSH("127.0.0.1", "alice", "secret", kTestConnectTimeout, hostKeys, never);
        ADD_FAILURE() << "connected with nothing listening";
    } catch (const SSHError& error) {
        EXPECT_EQ(error.kind(), SSHError::Kind::io);
        EXPECT_EQ(error.errnoValue(), ECONNREFUSED);
        EXPECT_EQ(sshErrorMessage(std::current_exception()),
                  "Connexion refusée par le serveur (le service SSH est-il démarré ?).");
    }
    {
        auto config = aliceServer();
        config.garbage = "SSH-2.0-OpenSSH_9.2\r\n";
        config.resetAfterGarbage = true;
        TestSshServer resetting(config);
        try {
            connectSSH("127.0.0.1", "alice", "secret", kTestConnectTimeout, hostKeys, never);
            ADD_FAILURE() << "connected to a server that resets";
        } catch (const SSHError& error) {
            EXPECT_EQ(error.kind(), SSHError::Kind::io);
            EXPECT_EQ(error.errnoValue(), ECONNRESET);
            EXPECT_EQ(sshErrorMessage(std::current_exception()), "Connexion réinitialisée par le serveur.");
        }
    }
    try {
        // A name that holds failure keywords does not change the text.
        connectSSH("authenticationfailed.timed-out.invalid", "alice", "secret", kTestConnectTimeout, hostKeys,
                   never);
        ADD_FAILURE() << "resolved a name that cannot exist";
    } catch (const SSHError& error) {
        EXPECT_EQ(error.kind(), SSHError::Kind::nameResolution);
        EXPECT_EQ(sshErrorMessage(std::current_exception()), "Hôte introuvable (vérifiez l'adresse).");
    }
}

TEST_F(ProbeTest, AConnectionThatArrivesAfterTheDeadlineIsClosed) {
    auto config = aliceServer();
    config.delayBeforeAuth = 1500ms;
    TestSshServer server(config);
    auto lateDelivered = std::make_shared<std::atomic<bool>>(false);
    bool timedOut = false;
    testing::runTask([](auto hostKeys, auto lateDelivered, bool& timedOut) -> tasks::Task<void> {
        try {
            // This attempt ignores its cancellation, so it completes its login after the deadline.
            co_await withTimeout<SSHConnection>(
                0.3,
                [lateDelivered](std::shared_ptr<SSHConnection> connection) {
                    *lateDelivered = true;
                    closeLateClient(std::move(connection));
                },
                [hostKeys](const AttemptCancellation&) {
                    AttemptCancellation never;
                    return connectSSH("127.0.0.1", "alice", "secret", kTestConnectTimeout, hostKeys, never);
                });
        } catch (const SSHFailure& failure) {
            timedOut = failure.kind() == SSHFailure::Kind::timeout;
        }
    }(hostKeys, lateDelivered, timedOut));

    EXPECT_TRUE(timedOut);
    ASSERT_TRUE(test::waitUntil([&] { return lateDelivered->load(); }, 10s));
    EXPECT_EQ(server.passwordAttempts().size(), 1u);
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; }, 5s));
}

TEST_F(ProbeTest, ManyProbesAgainstASilentServerAllEndOffline) {
    auto config = aliceServer();
    config.delayBeforeBanner = std::nullopt;
    TestSshServer server(config);
    constexpr int kProbes = 200;
    std::vector<std::optional<SSHState>> states(kProbes);
    for (auto& state : states)
        tasks::startTask([](auto conn, auto hostKeys, std::optional<SSHState>& state) -> tasks::Task<void> {
            state = co_await probe(conn, hostKeys);
        }(loopbackConn("alice", "secret"), hostKeys, state));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const auto& state : states)
                if (!state)
                    return false;
            return true;
        },
        120s));
    for (const auto& state : states)
        EXPECT_EQ(state, SSHState::offline);
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; }, 10s));
}

// Lowers this process's soft limit of open files while it lives.
class OpenFileLimit {
  public:
    explicit OpenFileLimit(rlim_t soft) {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit lowered = saved;
        lowered.rlim_cur = soft;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved); }

  private:
    rlimit saved{};
};

// Takes every connection waiting in `listener`'s queue and closes it; gives how many there were.
int acceptAll(const UniqueFd& listener) {
    int count = 0;
    for (;;) {
        UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!accepted)
            return count;
        ++count;
    }
}

TEST_F(ProbeTest, ProbesBeyondTheLimitOfOpenFilesWaitReachTheirHostsAndLeaveTheReserveFree) {
    std::string whyNot;
    const auto silent = testing::listenSilently(whyNot);
    ASSERT_TRUE(silent) << whyNot;
    ASSERT_EQ(fcntl(silent.get(), F_SETFL, O_NONBLOCK), 0);
    testing::spinFor(100ms); // the loop's own descriptor comes on its first turn
    const auto before = test::openDescriptors();
    // Each waiting probe holds two descriptors: more probes than the limit allows.
    constexpr rlim_t kLimit = 256;
    constexpr int kProbes = 300;
    std::vector<std::optional<SSHState>> states(kProbes);
    std::size_t leastFree = kLimit;
    {
        OpenFileLimit low(kLimit);
        for (auto& state : states)
            tasks::startTask(
                [](auto conn, auto hostKeys, std::optional<SSHState>& state) -> tasks::Task<void> {
                    state = co_await probe(conn, hostKeys);
                }(loopbackConn("alice", "secret"), hostKeys, state));
        // Probes wait for descriptors, then each has its whole deadline: at least
        // (256 - reserve - this process's own) / 2, about 90, run at once, so 300 take four
        // deadlines of 6.5 s. The limit only guards against a hang.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // Counting takes a descriptor of its own: a failed count means none was free.
                const auto open = countOpenDescriptors();
                leastFree = std::min(leastFree, open ? kLimit - std::min<std::size_t>(*open, kLimit) : 0);
                return std::all_of(states.begin(), states.end(),
                                   [](const auto& state) { return state.has_value(); });
            },
            300s));
    }
    for (const auto& state : states)
        EXPECT_EQ(state, SSHState::offline);
    // Every probe made its TCP connection: none failed for want of a socket.
    EXPECT_EQ(acceptAll(silent), kProbes);
    // The probes never took the limit, nor more than half the reserve. None holds more than it
    // counts for: run alone, beside busy loops, the reserve stays whole but for the count's own
    // descriptor (54 free, sanitizer build, load average 31-35). In a whole run of the sanitizer
    // build beside two other such runs and busy loops, one run kept 45 free, which is not yet
    // explained.
    std::printf("at least %zu descriptors free during %d probes\n", leastFree, kProbes);
    EXPECT_GE(leastFree, kDescriptorReserve / 2);
    // Descriptors of earlier tests may still be closing when `before` was counted: none more.
    EXPECT_TRUE(test::waitUntil([&] { return test::openDescriptors() <= before; }, 10s))
        << before << " descriptors before, " << test::openDescriptors() << " after";
}

TEST_F(ProbeTest, TwoThousandQuickProbesLeaveNoThreadWaitingForTheirDeadlines) {
    // Nothing listens on port 22: every attempt fails at once, long before its race's deadline.
    testing::spinFor(200ms);
    const int before = test::threadCount();
    constexpr int kProbes = 2000;
    std::vector<std::optional<SSHState>> states(kProbes);
    for (auto& state : states)
        tasks::startTask([](auto conn, auto hostKeys, std::optional<SSHState>& state) -> tasks::Task<void> {
            state = co_await probe(conn, hostKeys);
        }(loopbackConn("alice", "secret"), hostKeys, state));
    int peak = before;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            peak = std::max(peak, test::threadCount());
            for (const auto& state : states)
                if (!state)
                    return false;
            return true;
        },
        60s));
    for (const auto& state : states)
        EXPECT_EQ(state, SSHState::offline);
    // The deadlines still run, as timers: no thread sleeps them out. The attempts' threads go
    // back to the pool, whose idle threads soon end.
    std::printf("threads: %d before, at most %d during %d probes\n", before, peak, kProbes);
    EXPECT_LT(peak, before + kProbes / 2);
    EXPECT_TRUE(test::waitUntil([&] { return test::threadCount() <= before + 8; }, 2s))
        << test::threadCount() << " threads while the deadlines run out";
}

} // namespace
} // namespace vyr::ssh
