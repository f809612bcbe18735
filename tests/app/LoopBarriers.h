#pragma once

// Points in the test's main loop that come after what the code under test may still do, so that
// a check that something did not happen cannot pass only because it has not happened yet.

#include <chrono>
#include <functional>
#include <optional>

namespace vyr::testing {

// Returns once the display server has handled every request sent so far (XTest input too) and the
// default main loop has dispatched every event it sent back and every source ready at default
// priority: a low-priority idle runs only after those. False when that never comes (a hang).
bool settleLoop();

// Starts a timer of `delay` on the default main loop, waits until it fires and returns what
// `condition` gave then; nullopt when it never fires (a hang). It has a low priority, so a
// default-priority timer that is due no later is dispatched before it, however late both run.
std::optional<bool> whenTimerFires(std::chrono::milliseconds delay, std::function<bool()> condition);

} // namespace vyr::testing
