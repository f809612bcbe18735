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
    // The taken() waiter resumes on a later turn of the loop, after this task has gone on.
    markTaken(*state);
    if (!state->outcome || (co_await tasks::currentCancellation()).isCancelled())
        co_return Outcome{Kind::ended, nullptr};
    co_return *state->outcome;
}

tasks::Task<void> ReadinessSignal::taken() {
    if (state->taken)
        co_return;
    co_await tasks::withContinuation<void>(
        [state = state](tasks::Continuation<void> waiter) { state->takenWaiter = std::move(waiter); },
        [state = state] {
            if (state->takenWaiter)
                std::exchange(state->takenWaiter, std::nullopt)->resume();
        });
}

void ReadinessSignal::markTaken(State& state) {
    state.taken = true;
    if (state.takenWaiter)
        std::exchange(state.takenWaiter, std::nullopt)->resume();
}

} // namespace vyr::ssh
