#include "platform/tasks/MainLoop.h"

#include "platform/glib/GRef.h"

#include <algorithm>

namespace vyr::tasks {

GMainContext* refCurrentLoop() {
    return g_main_context_ref_thread_default();
}

namespace {

void attach(GRef<GSource> source, GMainContext* loop, std::function<void()> fn) {
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source.get(),
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source.get(), loop);
}

} // namespace

void post(GMainContext* loop, std::function<void()> fn) {
    attach(adoptGRef(g_idle_source_new()), loop, std::move(fn));
}

void postAfter(GMainContext* loop, std::chrono::nanoseconds delay, std::function<void()> fn) {
    const auto ms = std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(delay).count(), 0);
    attach(adoptGRef(g_timeout_source_new(static_cast<guint>(std::min<long long>(ms, G_MAXUINT)))), loop,
           std::move(fn));
}

} // namespace vyr::tasks
