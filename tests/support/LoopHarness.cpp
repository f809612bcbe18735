#include "tests/support/LoopHarness.h"

#include "platform/tasks/Spawn.h"
#include "tests/support/HangGuard.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace vyr::testing {

namespace {

// spinUntil with a limit already scaled.
bool spinWithin(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timedOut = false;
    guint timer = g_timeout_add(
        static_cast<guint>(limit.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    // Conditions that other threads change wake no loop: look again every 10 ms.
    const guint ticker = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = false;
    while (!(held = done()) && !timedOut && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(ticker);
    if (!timedOut)
        g_source_remove(timer);
    // What was seen, not a second look: that one could catch a passing state.
    return held;
}

} // namespace

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return spinWithin(done, hangGuard(limit));
}

bool spinUntilSteady(const std::function<bool()>& done, std::chrono::milliseconds hold,
                     std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + hangGuard(limit);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (spinWithin(done, left)) {
            spinFor(hold);
            if (done())
                return true;
        }
    }
}

void spinFor(std::chrono::milliseconds duration) {
    bool elapsed = false;
    g_timeout_add(
        static_cast<guint>(duration.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &elapsed);
    while (!elapsed)
        g_main_context_iteration(nullptr, TRUE);
}

void runTask(tasks::Task<void> task, std::chrono::milliseconds limit) {
    auto handle = tasks::startTask(std::move(task));
    limit = hangGuard(limit);
    if (!spinWithin([&] { return handle.isFinished(); }, limit)) {
        // The task may still refer to the test's stack: going on would corrupt it.
        std::fprintf(stderr, "task still running after %lld ms: aborting\n",
                     static_cast<long long>(limit.count()));
        std::abort();
    }
    if (auto error = handle.error()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "task threw: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "task threw a non-standard exception";
        }
    }
}

} // namespace vyr::testing
