#pragma once

// Runs coroutine tests in a real GLib main loop, with a time limit, on the test's thread. Every
// limit here is a hang guard: it is multiplied by the tests' patience (HangGuard.h).

#include "platform/tasks/Task.h"

#include <chrono>
#include <functional>

namespace vyr::testing {

// Starts `task` as a detached task and iterates the default main loop until it ends. A task that
// has not ended after `limit` aborts the test binary (it may refer to the test's stack); an
// exception that escapes it fails the test.
void runTask(tasks::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Iterates the default main loop until `done()` holds or `limit` passes; returns whether it held.
// The condition is looked at after every event and at least every 10 ms.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Like spinUntil, but `done()` counts only once it still holds `hold` later: what the display
// server reports about a window the desktop is still placing passes through other values first.
bool spinUntilSteady(const std::function<bool()>& done,
                     std::chrono::milliseconds hold = std::chrono::milliseconds(100),
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

// Iterates the default main loop for `duration`.
void spinFor(std::chrono::milliseconds duration);

} // namespace vyr::testing
