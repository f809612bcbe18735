#pragma once

// A timed sleep that ends early, without an error, when its task is cancelled.

#include "platform/tasks/Task.h"

#include <chrono>

namespace vyr::tasks {

class SleepAwaiter {
  public:
    explicit SleepAwaiter(std::chrono::nanoseconds duration) : duration(duration) {}
    SleepAwaiter(const SleepAwaiter&) = delete;
    SleepAwaiter& operator=(const SleepAwaiter&) = delete;
    ~SleepAwaiter();

    bool await_ready() const noexcept { return duration.count() <= 0; }
    template <TaskPromise P> bool await_suspend(std::coroutine_handle<P> self) {
        return start(self, self.promise().context);
    }
    void await_resume() noexcept {}

  private:
    bool start(std::coroutine_handle<> self, const std::shared_ptr<TaskContext>& context);
    static gboolean fired(gpointer data);
    void interrupt();

    std::chrono::nanoseconds duration;
    std::coroutine_handle<> waiter;
    GRef<GMainContext> loop;
    GSource* timer = nullptr;
    CancellationRegistration registration;
};

// Suspends the current task for `duration` (rounded up to whole milliseconds).
// Cancellation of the task resumes it early, on a later loop iteration; check the token after.
inline SleepAwaiter sleepFor(std::chrono::nanoseconds duration) {
    return SleepAwaiter(duration);
}

} // namespace vyr::tasks
