#pragma once

// Small helpers shared by the tests that talk to a real SSH server.

#include "platform/tasks/Task.h"
#include "ssh/Probe.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace vyr::ssh::test {

inline Conn loopbackConn(std::string username, std::string password, bool useRoot = false) {
    Conn conn;
    conn.host = "127.0.0.1";
    conn.username = std::move(username);
    conn.password = std::move(password);
    conn.useRoot = useRoot;
    return conn;
}

// Runs one probe to its end in the test's loop.
inline SSHState runProbe(Conn conn, HostKeyStore hostKeys) {
    SSHState state = SSHState::online;
    testing::runTask(
        [](auto conn, auto hostKeys, SSHState& state) -> tasks::Task<void> {
            state = co_await probe(conn, hostKeys);
        }(std::move(conn), std::move(hostKeys), state),
        std::chrono::seconds(30));
    return state;
}

// Waits for a condition that another thread makes true, running the loop meanwhile. Unlike
// spinUntil, it does not need a loop event to look again. The limit is a hang guard.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + testing::hangGuard(limit);
    while (!done() && std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// How many file descriptors this process has open.
inline std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// How many threads this process has, and how many carry `name`.
inline int threadCount(const std::string& name = {}) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        count += name.empty() || testing::readFile(entry.path() / "comm") == name + "\n" ? 1 : 0;
    return count;
}

} // namespace vyr::ssh::test
