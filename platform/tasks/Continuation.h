#pragma once

// A one-shot continuation: turns a completion callback, on any thread, into an awaited result.
//
//   int n = co_await withContinuation<int>([](Continuation<int> c) {
//       startSomething([c](int result) { c.resume(result); });
//   });
//
// The task always resumes on its own loop, on a later iteration, exactly once: the first
// resume() or resumeThrowing() wins and later ones return false. If every copy of the
// Continuation is dropped unresumed, the task resumes with BrokenContinuation, so an awaiting
// task can never hang on a lost callback.

#include "platform/tasks/MainLoop.h"
#include "platform/tasks/Task.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace vyr::tasks {

struct BrokenContinuation : std::logic_error {
    BrokenContinuation() : std::logic_error("continuation dropped without being resumed") {}
};

namespace detail {

template <typename T> struct ContinuationCore {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::mutex mutex;
    bool settled = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    GRef<GMainContext> loop;

    bool settle(std::optional<Stored> v, std::exception_ptr e) {
        {
            std::lock_guard lock(mutex);
            if (settled)
                return false;
            settled = true;
            value = std::move(v);
            error = e;
        }
        post(loop.get(), [h = waiter] { h.resume(); });
        return true;
    }
};

// Shared by all copies of one Continuation; its end without a resume breaks the continuation.
template <typename T> struct ContinuationOwner {
    explicit ContinuationOwner(std::shared_ptr<ContinuationCore<T>> c) : core(std::move(c)) {}
    ContinuationOwner(const ContinuationOwner&) = delete;
    ContinuationOwner& operator=(const ContinuationOwner&) = delete;
    ~ContinuationOwner() { core->settle(std::nullopt, std::make_exception_ptr(BrokenContinuation())); }

    std::shared_ptr<ContinuationCore<T>> core;
};

} // namespace detail

template <typename T> class Continuation {
  public:
    explicit Continuation(std::shared_ptr<detail::ContinuationCore<T>> core)
        : owner(std::make_shared<detail::ContinuationOwner<T>>(std::move(core))) {}

    template <typename U = T>
    requires(!std::is_void_v<U>) bool resume(U value) const {
        return owner->core->settle(std::move(value), nullptr);
    }
    template <typename U = T>
    requires std::is_void_v<U>
    bool resume() const { return owner->core->settle(std::monostate{}, nullptr); }
    bool resumeThrowing(std::exception_ptr error) const { return owner->core->settle(std::nullopt, error); }

  private:
    std::shared_ptr<detail::ContinuationOwner<T>> owner;
};

template <typename T> class ContinuationAwaiter {
  public:
    ContinuationAwaiter(std::function<void(Continuation<T>)> start, std::function<void()> onCancel)
        : start(std::move(start)), onCancel(std::move(onCancel)) {}

    bool await_ready() const noexcept { return false; }
    template <TaskPromise P> void await_suspend(std::coroutine_handle<P> self) {
        core->waiter = self;
        core->loop = loopOf(self.promise().context);
        start(Continuation<T>(core));
        if (onCancel) {
            auto token = tokenOf(self.promise().context);
            if (token.isCancelled())
                onCancel();
            else
                registration = token.onCancel(onCancel);
        }
    }
    T await_resume() {
        registration.reset();
        if (core->error)
            std::rethrow_exception(core->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*core->value);
    }

  private:
    std::shared_ptr<detail::ContinuationCore<T>> core = std::make_shared<detail::ContinuationCore<T>>();
    std::function<void(Continuation<T>)> start;
    std::function<void()> onCancel;
    CancellationRegistration registration;
};

// Suspends the task and calls `start` with its continuation. `onCancel`, when given, runs on the
// loop thread if the task is cancelled while it waits (or already was); it usually resumes the
// continuation early through a copy that `start` kept.
template <typename T>
ContinuationAwaiter<T> withContinuation(std::function<void(Continuation<T>)> start,
                                        std::function<void()> onCancel = {}) {
    return ContinuationAwaiter<T>(std::move(start), std::move(onCancel));
}

} // namespace vyr::tasks
