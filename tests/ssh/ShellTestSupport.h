/*
 * Sessions made by the fixture append their output to one shared string and their failure texts to
 * one shared list, and tests read the outcome there while they run the main loop. The fixture
 * keeps a reference to each of these sessions, so teardown closes it even when a failed assertion
 * has ended the test early. A test may replace a callback after makeSession() and before start().
 */
#pragma once

// A shell session against the scriptable test server, with what it handed to its callbacks.

#include "ssh/ShellSession.h"
#include "tests/ssh/SshTestSupport.h"
#include "tests/ssh/support/TestSshServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vyr::ssh::test {

using namespace std::chrono_literals;

// Shortened so that reconnections take milliseconds; the connect time-out and deadline stay.
inline ShellTimings fastTimings() {
    ShellTimings timings;
    timings.keepAlivePeriod = 300ms;
    // Five growing pauses add up to 50 + 100 + 150 + 200 + 250 = 750 ms, room for two keep-alives
    // of 300 ms.
    timings.reconnectPauseStep = 50ms;
    timings.initialRetryPause = 100ms;
    return timings;
}

inline testing::TestSshServerConfig aliceServer() {
    testing::TestSshServerConfig config;
    config.accounts = {{"alice", "secret"}, {"root", "rootpw"}};
    return config;
}

class ShellSessionFixture : public ::testing::Test {
  protected:
    std::shared_ptr<ShellSession> makeSession(ShellTimings timings = fastTimings(), bool useRoot = false,
                                              std::string password = "secret") {
        auto session = ShellSession::create(Conn{"key", "127.0.0.1", "alice", std::move(password), useRoot},
                                            hostKeys, timings);
        session->onData = [this](const std::string& bytes) { data += bytes; };
        session->onFailed = [this](const std::string& text) { failures.push_back(text); };
        sessions.push_back(session);
        return session;
    }

    bool waitForData(const std::string& part, std::chrono::milliseconds limit = 10s) {
        return waitUntil([&] { return data.find(part) != std::string::npos; }, limit);
    }

    void TearDown() override {
        for (auto& session : sessions)
            session->close();
    }

    // Must stay above hostKeys: members are initialised in declaration order, and the store's path
    // is built from it.
    testing::TempDir dir;
    HostKeyStore hostKeys{dir / "known_hosts"};
    std::string data;
    std::vector<std::string> failures;
    std::vector<std::shared_ptr<ShellSession>> sessions;
};

} // namespace vyr::ssh::test
