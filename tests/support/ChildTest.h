#pragma once

// Tests that run in a child process of their own test binary: for what would disturb the other
// tests of the process (a bus of its own, a locked keyring, libsecret's process-wide connection).
// The child test skips itself unless its role is in VYR_CHILD_ROLE.

#include "platform/glib/GRef.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vyr::testing {

inline constexpr const char* kChildRoleVariable = "VYR_CHILD_ROLE";

// Whether this process is the child that plays `role`.
inline bool inChild(const char* role) {
    const char* value = std::getenv(kChildRoleVariable);
    return value && std::string(value) == role;
}

struct ChildResult {
    int status;
    std::string output;
};

// Runs the tests of this binary that match `filter`, as `role`, behind the command `prefix`
// (a time limit, a bus of its own) and with extra environment; gives its exit status and output.
inline ChildResult runChild(const std::string& filter, const char* role,
                            const std::vector<std::string>& prefix,
                            const std::vector<std::string>& environment = {}) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = '\0';
    std::vector<std::string> argv = prefix;
    argv.push_back(self);
    argv.push_back("--gtest_filter=" + filter);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    GUniqueStrv env(g_get_environ());
    env.reset(g_environ_setenv(env.release(), kChildRoleVariable, role, TRUE));
    for (const auto& assignment : environment) {
        const auto equals = assignment.find('=');
        env.reset(g_environ_setenv(env.release(), assignment.substr(0, equals).c_str(),
                                   assignment.substr(equals + 1).c_str(), TRUE));
    }

    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait = 0;
    GErrorOut error;
    const bool spawned = g_spawn_sync(nullptr, args.data(), env.get(), G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                      &out, &err, &wait, error.out());
    GUnique<gchar> outOwner(out), errOwner(err);
    if (!spawned)
        return {-1, error.message()};
    return {WIFEXITED(wait) ? WEXITSTATUS(wait) : -1, std::string(out ? out : "") + (err ? err : "")};
}

// The child ran exactly `tests` tests and they all passed.
inline void expectChildPassed(const ChildResult& result, int tests = 1) {
    EXPECT_EQ(result.status, 0) << result.output;
    const std::string passed = "[  PASSED  ] " + std::to_string(tests) + (tests == 1 ? " test." : " tests.");
    EXPECT_NE(result.output.find(passed), std::string::npos) << result.output;
}

} // namespace vyr::testing
