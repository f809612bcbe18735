#pragma once

#include "platform/tasks/Continuation.h"
#include "platform/tasks/Task.h"
#include "platform/tasks/WorkerPool.h"
#include "ssh/AttemptCancellation.h"
#include "ssh/OnceGate.h"
#include "ssh/SSHFailure.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace vyr::ssh {

// A blocking connection attempt, run on a worker thread. It should give up soon after its
// cancellation is set; a connection it still delivers then goes to the race's `onLate`.
template <typename Connection>
using Attempt = std::function<std::shared_ptr<Connection>(const AttemptCancellation&)>;

template <typename Connection> using LateHandler = std::function<void(std::shared_ptr<Connection>)>;

// Races `attempt` against a deadline of `seconds`, both on worker threads, and resumes the
// awaiting task on its own loop with whichever settles the gate first: the attempt's connection,
// the attempt's own error, or SSHFailure::timeout(). A connection that arrives after the deadline
// goes to `onLate`, on the attempt's thread; an error that arrives after it is dropped. The
// awaiting task's cancellation does not reach the race.
template <typename Connection>
tasks::Task<std::shared_ptr<Connection>> withTimeout(double seconds, LateHandler<Connection> onLate,
                                                     Attempt<Connection> attempt) {
    const auto deadline = std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9));
    auto gate = std::make_shared<OnceGate>();
    auto cancellation = std::make_shared<AttemptCancellation>();
    cancellation->setDeadline(AttemptCancellation::Clock::now() + deadline);

    co_return co_await tasks::withContinuation<std::shared_ptr<Connection>>(
        [&](tasks::Continuation<std::shared_ptr<Connection>> result) {
            tasks::runOnWorker(
                [gate, cancellation, result, onLate = std::move(onLate), attempt = std::move(attempt)] {
                    std::shared_ptr<Connection> connection;
                    try {
                        connection = attempt(*cancellation);
                    } catch (...) {
                        if (gate->fire())
                            result.resumeThrowing(std::current_exception());
                        return;
                    }
                    if (gate->fire())
                        result.resume(std::move(connection));
                    else
                        onLate(std::move(connection));
                });
            // The deadline is never cancelled: after a won race it sleeps out its time and
            // then finds the gate fired.
            tasks::runOnWorker([gate, cancellation, result, deadline] {
                std::this_thread::sleep_for(deadline);
                if (!gate->fire())
                    return;
                cancellation->cancel();
                result.resumeThrowing(std::make_exception_ptr(SSHFailure::timeout()));
            });
        });
}

} // namespace vyr::ssh
