#pragma once

// Task<T>: a lazy coroutine that runs when awaited and hands back its value or rethrows its
// exception at the co_await. A task awaited by another shares that task's TaskContext: its
// main loop and its cancellation. The leaf awaiters of this layer (sleepFor, runOffMain,
// withContinuation, AsyncStream::next, currentCancellation) read the context through the
// awaiting coroutine's promise, so they can only be awaited inside a Task.

#include "platform/glib/GRef.h"
#include "platform/tasks/Cancellation.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vyr::tasks {

// What one detached task and all the tasks it awaits share.
struct TaskContext {
    GRef<GMainContext> loop;
    std::shared_ptr<CancellationState> cancellation = std::make_shared<CancellationState>();
};

template <typename P>
concept TaskPromise = requires(P& p) {
    { p.context } -> std::convertible_to<std::shared_ptr<TaskContext>>;
};

// The loop an awaiting coroutine resumes on: its task's loop, else this thread's default.
GRef<GMainContext> loopOf(const std::shared_ptr<TaskContext>& context);
CancellationToken tokenOf(const std::shared_ptr<TaskContext>& context);

template <typename T = void> class [[nodiscard]] Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::shared_ptr<TaskContext> context;
    std::exception_ptr exception;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
            auto next = self.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    void unhandled_exception() noexcept { exception = std::current_exception(); }
};

template <typename T> struct Promise : PromiseBase {
    std::optional<T> value;

    Task<T> get_return_object() noexcept;
    template <typename U>
    requires std::is_convertible_v<U&&, T>
    void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    T result() {
        if (exception)
            std::rethrow_exception(exception);
        return std::move(*value);
    }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void result() {
        if (exception)
            std::rethrow_exception(exception);
    }
};

} // namespace detail

template <typename T> class [[nodiscard]] Task {
  public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle(h) {}
    Task(Task&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle)
                handle.destroy();
            handle = std::exchange(other.handle, nullptr);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle)
            handle.destroy();
    }

    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        template <TaskPromise P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
            child.promise().continuation = parent;
            child.promise().context = parent.promise().context;
            return child;
        }
        T await_resume() { return child.promise().result(); }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{handle}; }
    Awaiter operator co_await() & noexcept { return Awaiter{handle}; }

    // For startTask(): gives up the coroutine frame.
    Handle release() noexcept { return std::exchange(handle, nullptr); }

  private:
    Handle handle;
};

namespace detail {
template <typename T> Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

// `co_await currentCancellation()` gives the current task's cancellation token, without suspending.
struct CurrentCancellation {
    CancellationToken token;
    bool await_ready() const noexcept { return false; }
    template <TaskPromise P> bool await_suspend(std::coroutine_handle<P> self) noexcept {
        token = tokenOf(self.promise().context);
        return false;
    }
    CancellationToken await_resume() const noexcept { return token; }
};
inline CurrentCancellation currentCancellation() {
    return {};
}

} // namespace vyr::tasks
