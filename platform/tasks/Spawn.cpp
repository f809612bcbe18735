#include "platform/tasks/Spawn.h"

#include "platform/tasks/MainLoop.h"

namespace vyr::tasks {

GRef<GMainContext> loopOf(const std::shared_ptr<TaskContext>& context) {
    if (context && context->loop)
        return context->loop;
    return adoptGRef(refCurrentLoop());
}

CancellationToken tokenOf(const std::shared_ptr<TaskContext>& context) {
    return context ? CancellationToken(context->cancellation) : CancellationToken();
}

namespace {

// The root of a detached task: starts suspended, frees its frame at the end.
struct Detached {
    struct promise_type {
        std::shared_ptr<TaskContext> context;
        Detached get_return_object() noexcept {
            return Detached{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

Detached runDetached(Task<void> task, std::shared_ptr<TaskHandle::State> state) {
    try {
        co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
}

// Owns a detached frame until its first resumption, so a loop that never runs it frees it.
struct PendingStart {
    PendingStart() = default;
    PendingStart(const PendingStart&) = delete;
    PendingStart& operator=(const PendingStart&) = delete;
    std::coroutine_handle<> frame;
    ~PendingStart() {
        if (frame)
            frame.destroy();
    }
};

} // namespace

TaskHandle startTask(Task<void> task) {
    auto state = std::make_shared<TaskHandle::State>();
    state->context = std::make_shared<TaskContext>();
    state->context->loop = adoptGRef(refCurrentLoop());

    auto root = runDetached(std::move(task), state);
    root.handle.promise().context = state->context;

    auto pending = std::make_shared<PendingStart>();
    pending->frame = root.handle;
    post(state->context->loop.get(), [pending] { std::exchange(pending->frame, nullptr).resume(); });
    return TaskHandle(state);
}

void TaskHandle::cancel() const {
    if (state)
        state->context->cancellation->cancel();
}

bool TaskHandle::isCancelled() const {
    return state && state->context->cancellation->isCancelled();
}

bool TaskHandle::isFinished() const {
    return state && state->finished;
}

std::exception_ptr TaskHandle::error() const {
    return state ? state->error : nullptr;
}

} // namespace vyr::tasks
