#include "ssh/ReadinessSignal.h"

namespace vyr::ssh {

void ReadinessSignal::signal(Outcome outcome) {
    if (state->outcome)
        return;
    state->outcome = std::move(outcome);
    if (state->waiter)
        std::exchange(state->waiter, std::nullopt)->resume();
}

tasks::Task<ReadinessSignal::Outcome> ReadinessSignal::wait() {
    if (!state->outcome) {
        co_await tasks::withContinuation<void>(
            [state = state](tasks::Continuation<void> waiter) { state->waiter = std::move(waiter); },
            [state = state] {
                if (state->waiter)
                    std::exchange(state->waiter, std::nullopt)->resume();
            });
    }
    if (!state->outcome || (co_await tasks::currentCancellation()).isCancelled())
        co_return Outcome{Kind::ended, nullptr};
    co_return *state->outcome;
}

} // namespace vyr::ssh
