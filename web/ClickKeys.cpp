#include "web/ClickKeys.h"

#include <utility>

namespace vyr::web {

namespace {

using WeakClickKeys = std::weak_ptr<ClickKeys>;

void freeWeak(gpointer data, GClosure*) {
    delete static_cast<WeakClickKeys*>(data);
}

} // namespace

std::shared_ptr<ClickKeys> ClickKeys::create(GtkWindow* window, GtkWidget* view) {
    std::shared_ptr<ClickKeys> made(new ClickKeys(window, view));
    // Connected before the view's own handler, which hands the press to the page.
    made->pressHandler =
        g_signal_connect_data(view, "button-press-event",
                              G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
                                  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
                                      if (auto keys = static_cast<WeakClickKeys*>(data)->lock())
                                          keys->pressed();
                                  return FALSE;
                              }),
                              new WeakClickKeys(made), freeWeak, GConnectFlags(0));
    return made;
}

ClickKeys::~ClickKeys() {
    g_signal_handler_disconnect(view, pressHandler);
    stopDeadline();
}

void ClickKeys::pressed() {
    if (!hold)
        hold = HeldKeys::create(window);
    stopDeadline();
    deadline = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::chrono::milliseconds(kLongestClick).count()),
        +[](gpointer data) -> gboolean {
            if (auto keys = static_cast<WeakClickKeys*>(data)->lock()) {
                keys->deadline = 0;
                keys->clickHandled();
            }
            return G_SOURCE_REMOVE;
        },
        new WeakClickKeys(weak_from_this()), [](gpointer data) { delete static_cast<WeakClickKeys*>(data); });
}

void ClickKeys::clickHandled() {
    stopDeadline();
    if (auto kept = std::exchange(hold, nullptr))
        kept->release();
}

void ClickKeys::stopDeadline() {
    if (deadline != 0)
        g_source_remove(std::exchange(deadline, 0));
}

} // namespace vyr::web
