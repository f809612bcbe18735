#include "platform/tasks/MainLoop.h"

#include "platform/glib/GRef.h"

namespace vyr::tasks {

GMainContext* refCurrentLoop() {
    return g_main_context_ref_thread_default();
}

void post(GMainContext* loop, std::function<void()> fn) {
    auto source = adoptGRef(g_idle_source_new());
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

} // namespace vyr::tasks
