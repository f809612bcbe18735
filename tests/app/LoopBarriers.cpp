#include "tests/app/LoopBarriers.h"

#include "tests/support/LoopHarness.h"

#include <gdk/gdk.h>

#include <memory>

namespace vyr::testing {

namespace {

// What a source reports.
struct Outcome {
    std::function<bool()> condition;
    std::optional<bool> value;
};

gboolean record(gpointer data) {
    auto& outcome = **static_cast<std::shared_ptr<Outcome>*>(data);
    outcome.value = outcome.condition ? outcome.condition() : true;
    return G_SOURCE_REMOVE;
}

void release(gpointer data) {
    delete static_cast<std::shared_ptr<Outcome>*>(data);
}

// Waits for the source to report; one that never does is removed, so that its condition, which
// may refer to the test's stack, never runs later.
std::optional<bool> waitFor(guint source, const std::shared_ptr<Outcome>& outcome,
                            std::chrono::milliseconds limit) {
    if (!spinUntil([&] { return outcome->value.has_value(); }, limit))
        g_source_remove(source);
    return outcome->value;
}

} // namespace

bool settleLoop() {
    gdk_display_sync(gdk_display_get_default());
    auto outcome = std::make_shared<Outcome>();
    const guint source =
        g_idle_add_full(G_PRIORITY_LOW, &record, new std::shared_ptr<Outcome>(outcome), &release);
    return waitFor(source, outcome, std::chrono::seconds(20)).has_value();
}

std::optional<bool> whenTimerFires(std::chrono::milliseconds delay, std::function<bool()> condition) {
    auto outcome = std::make_shared<Outcome>(Outcome{std::move(condition), std::nullopt});
    const guint source = g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(delay.count()), &record,
                                            new std::shared_ptr<Outcome>(outcome), &release);
    return waitFor(source, outcome, delay + std::chrono::seconds(20));
}

} // namespace vyr::testing
