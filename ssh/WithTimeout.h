#pragma once

#include "platform/glib/GRef.h"
#include "platform/tasks/Continuation.h"
#include "platform/tasks/MainLoop.h"
#include "platform/tasks/Task.h"
#include "platform/tasks/WorkerPool.h"
#include "ssh/AttemptCancellation.h"
#include "ssh/OnceGate.h"
#include "ssh/SSHFailure.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vyr::ssh {

// A blocking connection attempt, run on a worker thread. It should give up soon after its
// cancellation is set; a connection it still delivers then goes to the race's `onLate`.
template <typename Connection>
using Attempt = std::function<std::shared_ptr<Connection>(const AttemptCancellation&)>;

template <typename Connection> using LateHandler = std::function<void(std::shared_ptr<Connection>)>;

// Races `attempt`, on a worker thread, against a deadline of `seconds`, a timer of the awaiting
// task's loop, and resumes the awaiting task on its own loop with whichever settles the gate
// first: the attempt's connection, the attempt's own error, or SSHFailure::timeout(). A
// connection that arrives after the deadline goes to `onLate`, on the attempt's thread; an error
// that arrives after it is dropped. The awaiting task's cancellation does not reach the race.
template <typename Connection>
tasks::Task<std::shared_ptr<Connection>> withTimeout(double seconds, LateHandler<Connection> onLate,
                                                     Attempt<Connection> attempt) {
    const auto deadline = std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9));
    auto gate = std::make_shared<OnceGate>();
    auto cancellation = std::make_shared<AttemptCancellation>();
    cancellation->setDeadline(AttemptCancellation::Clock::now() + deadline);
    const auto loop = adoptGRef(tasks::refCurrentLoop());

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
            // The deadline is a timer of the awaiting task's loop, not a thread asleep. It is
            // never cancelled: after a won race it runs out and then finds the gate fired.
            tasks::postAfter(loop.get(), deadline, [gate, cancellation, result] {
                if (!gate->fire())
                    return;
                cancellation->cancel();
                result.resumeThrowing(std::make_exception_ptr(SSHFailure::timeout()));
            });
        });
}

} // namespace vyr::ssh
