// The program raises its limit of open files as it starts.

#include "platform/process/OpenFileLimit.h"
#include "tests/support/LoopHarness.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

namespace vyr::testing {
namespace {

constexpr rlim_t kLowLimit = 256;

// The soft limit of open files of process `pid`, from /proc (readable until the process is reaped).
std::optional<rlim_t> softOpenFileLimit(GPid pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (!line.starts_with("Max open files"))
            continue;
        std::istringstream fields(line.substr(std::string("Max open files").size()));
        std::string soft;
        fields >> soft;
        return soft == "unlimited" ? RLIM_INFINITY : static_cast<rlim_t>(std::stoull(soft));
    }
    return std::nullopt;
}

TEST(OpenFileLimit, TheProgramRaisesItsSoftLimitAsItStarts) {
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    const auto expected = raisedOpenFileLimit(kLowLimit, own.rlim_max);
    if (!expected)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";

    char* argv[] = {const_cast<char*>(VYR_PROGRAM), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    // The program starts with a soft limit of 256, as a desktop may give it.
    const bool spawned = g_spawn_async(
        nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
        [](gpointer) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = kLowLimit;
            setrlimit(RLIMIT_NOFILE, &limit);
        },
        nullptr, &pid, &error);
    ASSERT_TRUE(spawned) << error->message;

    // Read while it runs, or after it ended and before it is reaped.
    const bool raised = spinUntil([&] { return softOpenFileLimit(pid) != kLowLimit; });
    const auto seen = softOpenFileLimit(pid);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
    EXPECT_TRUE(raised);
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace vyr::testing
