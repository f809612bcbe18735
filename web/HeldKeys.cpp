#include "web/HeldKeys.h"

#include <utility>

namespace vyr::web {

namespace {

using WeakHold = std::weak_ptr<HeldKeys>;

// A user types a few dozen keys while a sheet loads; this only bounds what a stuck page could
// gather. Each key is a press and a release.
constexpr std::size_t kMostKeptEvents = 4096;

} // namespace

std::shared_ptr<HeldKeys> HeldKeys::create(GtkWindow* window) {
    std::shared_ptr<HeldKeys> made(new HeldKeys(window));
    made->connect();
    return made;
}

HeldKeys::HeldKeys(GtkWindow* window) : window(GTK_WIDGET(window)) {}

HeldKeys::~HeldKeys() {
    // Disconnect handlers to avoid callbacks invoked during destruction.
    disconnect();
    stopWaiting();
}

void HeldKeys::connect() {
    for (const char* signal : {"key-press-event", "key-release-event"}) {
        handlers.push_back(g_signal_connect_data(
            window, signal, G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer data) -> gboolean {
                auto hold = static_cast<WeakHold*>(data)->lock();
                return hold && hold->keep(event);
            }),
            new WeakHold(weak_from_this()),
            [](gpointer data, GClosure*) { delete static_cast<WeakHold*>(data); }, GConnectFlags(0)));
    }
}

void HeldKeys::disconnect() {
    for (gulong id : std::exchange(handlers, {}))
        g_signal_handler_disconnect(window, id);
}

bool HeldKeys::keep(const GdkEvent* event) {
    if (!holding)
        return false;
    if (kept.size() < kMostKeptEvents)
        kept.emplace_back(gdk_event_copy(event));
    return true;
}

void HeldKeys::waitForEarlierKeys() {
    if (!holding)
        return;
    earlierAwaited += 1;
    if (earlierDeadline != 0)
        return;
    earlierDeadline = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::chrono::milliseconds(kLongestWaitForEarlierKeys).count()),
        +[](gpointer data) -> gboolean {
            if (auto hold = static_cast<WeakHold*>(data)->lock()) {
                hold->earlierDeadline = 0;
                hold->earlierAwaited = 0;
                hold->deliverIfDue();
            }
            return G_SOURCE_REMOVE;
        },
        new WeakHold(weak_from_this()), [](gpointer data) { delete static_cast<WeakHold*>(data); });
}

void HeldKeys::takeEarlierKeys(std::vector<KeyEvent> earlier) {
    // Keys that come after the wait gave up would now be out of order: they are dropped.
    if (!holding || earlierAwaited == 0)
        return;
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(earlierKept),
                std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()));
    earlierKept += earlier.size();
    if (--earlierAwaited == 0)
        stopWaiting();
    deliverIfDue();
}

void HeldKeys::stopWaiting() {
    if (earlierDeadline != 0)
        g_source_remove(std::exchange(earlierDeadline, 0));
}

void HeldKeys::release() {
    pageReady = true;
    deliverIfDue();
}

void HeldKeys::deliverIfDue() {
    if (!holding || !pageReady || earlierAwaited > 0)
        return;
    holding = false;
    disconnect();
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!surface)
        return; // never shown: nothing can have been typed into it
    // Delivered now, before the main loop reads any later key: the order stays the typed one.
    // A key that the parent's window received is handed on as the window's own.
    for (auto& event : std::exchange(kept, {})) {
        if (event->key.window != surface) {
            g_clear_object(&event->key.window);
            event->key.window = GDK_WINDOW(g_object_ref(surface));
        }
        gtk_widget_event(window, event.get());
    }
}

} // namespace vyr::web
