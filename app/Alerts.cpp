#include "app/AppController.h"
#include "app/OtherGroupsBlocked.h"
#include "app/SheetWindows.h"

#include "platform/glib/GRef.h"
#include "platform/tasks/Continuation.h"

#include <optional>

namespace vyr::app {

namespace {

constexpr const char* kOkButton = "OK";

GtkMessageType messageTypeOf(AlertStyle style) {
    switch (style) {
    case AlertStyle::critical:
        return GTK_MESSAGE_ERROR;
    case AlertStyle::informational:
        return GTK_MESSAGE_INFO;
    case AlertStyle::warning:
        return GTK_MESSAGE_WARNING;
    }
    return GTK_MESSAGE_OTHER;
}

// Shown and not minimised: the alert then goes on the window, as a sheet would.
bool carriesAlerts(const std::shared_ptr<web::VyrWindow>& window) {
    if (!window || !window->isVisible())
        return false;
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->gtkWindow()));
    return surface && !(gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
}

// Resumes the waiting flow once, on the first response or when the dialog goes away.
struct AlertWait {
    tasks::Continuation<void> resume;
};

void finishWait(gpointer data) {
    static_cast<AlertWait*>(data)->resume.resume();
}

} // namespace

tasks::Task<void> AppController::showAlert(AlertStyle style, std::string title, std::string text,
                                           std::shared_ptr<web::VyrWindow> on) {
    GtkWindow* parent = carriesAlerts(on) ? on->gtkWindow() : nullptr;
    // Destroyed with its parent: the flow then resumes as if the alert had been answered.
    const auto flags = GtkDialogFlags(GTK_DIALOG_MODAL | (parent ? GTK_DIALOG_DESTROY_WITH_PARENT : 0));
    auto dialog = refSinkGRef(
        gtk_message_dialog_new(parent, flags, messageTypeOf(style), GTK_BUTTONS_NONE, "%s", title.c_str()));
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog.get()), "%s", text.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog.get()), kOkButton, GTK_RESPONSE_OK);
    GtkWindow* window = GTK_WINDOW(dialog.get());
    gtk_window_set_title(window, title.c_str());
    if (parent) {
        gtk_window_group_add_window(ownWindowGroup(parent), window);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }

    // Application-modal: every window of the program waits for the answer.
    std::optional<OtherGroupsBlocked> blocked;
    if (!parent)
        blocked.emplace(window);

    gulong responseHandler = 0;
    gulong destroyHandler = 0;
    co_await tasks::withContinuation<void>([&](tasks::Continuation<void> resume) {
        auto wait = [](GtkWidget*, gpointer data) { finishWait(data); };
        auto waitResponse = [](GtkDialog*, gint, gpointer data) { finishWait(data); };
        responseHandler = g_signal_connect_data(
            dialog.get(), "response", G_CALLBACK(+waitResponse), new AlertWait{resume},
            [](gpointer data, GClosure*) { delete static_cast<AlertWait*>(data); }, GConnectFlags(0));
        destroyHandler = g_signal_connect_data(
            dialog.get(), "destroy", G_CALLBACK(+wait), new AlertWait{resume},
            [](gpointer data, GClosure*) { delete static_cast<AlertWait*>(data); }, GConnectFlags(0));
        gtk_window_present(window);
    });
    blocked.reset();
    // Disconnect handlers to avoid callbacks invoked during destruction.
    if (g_signal_handler_is_connected(dialog.get(), responseHandler))
        g_signal_handler_disconnect(dialog.get(), responseHandler);
    if (g_signal_handler_is_connected(dialog.get(), destroyHandler))
        g_signal_handler_disconnect(dialog.get(), destroyHandler);
    gtk_widget_destroy(GTK_WIDGET(dialog.get()));
}

} // namespace vyr::app
