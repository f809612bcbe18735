#pragma once

// Running blocking work on a worker thread and resuming the awaiting task on its own loop.

#include "platform/tasks/Continuation.h"
#include "platform/tasks/MainLoop.h"
#include "platform/tasks/Task.h"
#include "platform/tasks/WorkerPool.h"

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace vyr::tasks {

// Awaits fn() run on a worker thread. The task resumes on its own loop with the result, or
// with fn's exception rethrown. Not interruptible: a cancelled task still waits for fn, which
// must therefore not block forever.
template <typename F> class OffMainAwaiter {
  public:
    using Result = std::invoke_result_t<F&>;

    explicit OffMainAwaiter(F fn) : fn(std::move(fn)) {}

    bool await_ready() const noexcept { return false; }
    template <TaskPromise P> void await_suspend(std::coroutine_handle<P> self) {
        auto loop = loopOf(self.promise().context);
        runOnWorker([this, self, loop] {
            try {
                if constexpr (std::is_void_v<Result>)
                    fn();
                else
                    value.emplace(fn());
            } catch (...) {
                error = std::current_exception();
            }
            post(loop.get(), [self] { self.resume(); });
        });
    }
    Result await_resume() {
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*value);
    }

  private:
    using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    F fn;
    std::optional<Stored> value;
    std::exception_ptr error;
};

template <typename F> OffMainAwaiter<std::decay_t<F>> runOffMain(F&& fn) {
    return OffMainAwaiter<std::decay_t<F>>(std::forward<F>(fn));
}

// Runs every job at once on worker threads and waits for all of them. Results come back in the
// order of `jobs`, whatever order they finish in. If any job throws, the first exception (in
// `jobs` order) is rethrown after all have finished.
template <typename T> Task<std::vector<T>> runAllOffMain(std::vector<std::function<T()>> jobs) {
    if (jobs.empty())
        co_return std::vector<T>{};

    struct Gathering {
        std::mutex mutex;
        std::vector<std::optional<T>> results;
        std::vector<std::exception_ptr> errors;
        std::size_t remaining = 0;
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->results.resize(jobs.size());
    gathering->errors.resize(jobs.size());
    gathering->remaining = jobs.size();

    co_await withContinuation<void>([&jobs, gathering](Continuation<void> done) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            runOnWorker([i, job = std::move(jobs[i]), gathering, done] {
                std::optional<T> result;
                std::exception_ptr error;
                try {
                    result.emplace(job());
                } catch (...) {
                    error = std::current_exception();
                }
                std::lock_guard lock(gathering->mutex);
                gathering->results[i] = std::move(result);
                gathering->errors[i] = error;
                if (--gathering->remaining == 0)
                    done.resume();
            });
        }
    });

    std::vector<T> results;
    results.reserve(gathering->results.size());
    for (std::size_t i = 0; i < gathering->results.size(); ++i) {
        if (gathering->errors[i])
            std::rethrow_exception(gathering->errors[i]);
        results.push_back(std::move(*gathering->results[i]));
    }
    co_return results;
}

} // namespace vyr::tasks
