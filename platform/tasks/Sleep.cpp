#include "platform/tasks/Sleep.h"

#include "platform/tasks/MainLoop.h"

namespace vyr::tasks {

SleepAwaiter::~SleepAwaiter() {
    if (timer) {
        g_source_destroy(timer);
        g_source_unref(timer);
    }
}

bool SleepAwaiter::start(std::coroutine_handle<> self, const std::shared_ptr<TaskContext>& context) {
    auto token = tokenOf(context);
    if (token.isCancelled())
        return false;
    waiter = self;
    loop = loopOf(context);

    auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    timer = g_timeout_source_new(static_cast<guint>(std::min<long long>(ms, G_MAXUINT)));
    g_source_set_callback(timer, &SleepAwaiter::fired, this, nullptr);
    g_source_attach(timer, loop.get());
    registration = token.onCancel([this] { interrupt(); });
    return true;
}

gboolean SleepAwaiter::fired(gpointer data) {
    auto* self = static_cast<SleepAwaiter*>(data);
    self->registration.reset();
    // The context keeps the source alive while it dispatches; drop ours before resuming,
    // since resuming may destroy this awaiter.
    g_source_unref(std::exchange(self->timer, nullptr));
    self->waiter.resume();
    return G_SOURCE_REMOVE;
}

void SleepAwaiter::interrupt() {
    if (!timer)
        return;
    g_source_destroy(timer);
    g_source_unref(std::exchange(timer, nullptr));
    // Resume on a later iteration: cancel() must not run the task inside the canceller.
    post(loop.get(), [h = waiter] { h.resume(); });
}

} // namespace vyr::tasks
