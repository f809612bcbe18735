/*
 * Wraps GTK's callback-style clipboard request in a coroutine, which stays suspended until the
 * selection's owner has answered.
 */
#include "app/PrimarySelection.h"

#include "platform/tasks/Continuation.h"

#include <gtk/gtk.h>

#include <memory>

namespace vyr::app {

tasks::Task<std::string> primarySelectionText() {
    co_return co_await tasks::withContinuation<std::string>([](tasks::Continuation<std::string> resume) {
        // GTK calls back exactly once, with no text when the owner gave none.
        gtk_clipboard_request_text(
            gtk_clipboard_get(GDK_SELECTION_PRIMARY),
            [](GtkClipboard*, const gchar* text, gpointer data) {
                // Takes ownership of the heap copy made for this request, so it is freed when the
                // callback returns.
                std::unique_ptr<tasks::Continuation<std::string>> held(
                    static_cast<tasks::Continuation<std::string>*>(data));
                // GTK owns the text and frees it after the callback, hence the copy.
                held->resume(text ? std::string(text) : std::string());
            },
            new tasks::Continuation<std::string>(std::move(resume)));
    });
}

} // namespace vyr::app
