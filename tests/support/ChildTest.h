#pragma once

// One test of this very binary run in a child process with an environment of its own: for what
// a process fixes once (GLib's user folders are read at their first use and kept).

#include "platform/glib/GRef.h"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vyr::testing {

// The variable that tells a child test it is the one meant to run.
inline constexpr const char* kChildTestVariable = "VYR_CHILD_TEST";

// Whether this process is the child run for `role`; the child test skips itself otherwise.
inline bool inChildTest(const std::string& role) {
    const char* value = std::getenv(kChildTestVariable);
    return value && role == value;
}

struct ChildOutcome {
    int status = -1; // the exit status, -1 when the child did not exit normally
    std::string output;

    bool passedOneTest() const {
        return status == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos;
    }
};

// Runs the test `filter` of this binary as `role`, with `environment` ("NAME=value") added. The
// child inherits this process's umask.
inline ChildOutcome runChildTest(const std::string& filter, const std::string& role,
                                 const std::vector<std::string>& environment) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = '\0';
    std::string filterArgument = "--gtest_filter=" + filter;
    char* argv[] = {self, filterArgument.data(), nullptr};

    GUniqueStrv env(g_environ_setenv(g_get_environ(), kChildTestVariable, role.c_str(), TRUE));
    for (const auto& assignment : environment) {
        const auto equals = assignment.find('=');
        env.reset(g_environ_setenv(env.release(), assignment.substr(0, equals).c_str(),
                                   assignment.substr(equals + 1).c_str(), TRUE));
    }
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait = 0;
    GErrorOut error;
    ChildOutcome outcome;
    const bool spawned = g_spawn_sync(nullptr, argv, env.get(), G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                                      &wait, error.out());
    GUnique<gchar> outOwner(out), errOwner(err);
    if (!spawned) {
        outcome.output = error.message();
        return outcome;
    }
    outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    outcome.output = std::string(out ? out : "") + (err ? err : "");
    return outcome;
}

} // namespace vyr::testing
