#pragma once

// An ordering barrier for the tests of the task layer: the loop runs what is posted to it in the
// order posted, so once a marker posted now has run, everything posted before it has run too.

#include "platform/glib/GRef.h"
#include "platform/tasks/MainLoop.h"
#include "tests/support/LoopHarness.h"

#include <memory>

namespace vyr::testing {

// Posts a marker to this thread's loop and iterates the loop until it has run, `rounds` times
// over: each round also lets run what the work of the round before posted in turn. Returns
// false when a marker did not run within the hang guard.
inline bool runPostedWork(int rounds = 2) {
    const auto loop = adoptGRef(tasks::refCurrentLoop());
    for (int round = 0; round < rounds; ++round) {
        auto ran = std::make_shared<bool>(false);
        tasks::post(loop.get(), [ran] { *ran = true; });
        if (!spinUntil([&] { return *ran; }))
            return false;
    }
    return true;
}

} // namespace vyr::testing
