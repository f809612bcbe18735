/*
 * Runs GTK's native file chooser as an awaitable step. Both public functions build a dialog with
 * makeChooser and hand it to run, which shows it, suspends until the "response" signal and turns
 * the answer into a path or none. The coroutine holds its own reference to the dialog, so the
 * dialog outlives the wait and can still be asked for the file afterwards.
 */
#include "app/FilePanels.h"

#include "app/TransferTexts.h"
#include "platform/glib/GRef.h"
#include "platform/tasks/Continuation.h"

namespace vyr::app {

namespace {

// The transfer file type: its extension in any letter case.
GtkFileFilter* transferFileFilter() {
    // Returned with a floating reference, which gtk_file_chooser_add_filter takes over; the caller
    // must not release it.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter,
                             (std::string("Vyr Corvenshale Data (.") + kTransferExtension + ")").c_str());
    // The pattern match is case-sensitive, so each character becomes a pair: an extension "ab"
    // would give "*.[aA][bB]".
    std::string pattern = "*.";
    for (char c : std::string(kTransferExtension))
        pattern += std::string("[") + static_cast<char>(g_ascii_tolower(c)) +
                   static_cast<char>(g_ascii_toupper(c)) + "]";
    gtk_file_filter_add_pattern(filter, pattern.c_str());
    return filter;
}

GRef<GtkFileChooserNative> makeChooser(GtkWindow* parent, const std::string& title,
                                       GtkFileChooserAction action, const char* acceptLabel) {
    // The native chooser is created with a full reference that belongs to the caller, so it is
    // adopted and not referenced again.
    auto chooser =
        adoptGRef(gtk_file_chooser_native_new(title.c_str(), parent, action, acceptLabel, "_Annuler"));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser.get()), transferFileFilter());
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser.get()), FALSE);
    // Limits the choice to files with a local path, which run needs for its filename.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser.get()), TRUE);
    return chooser;
}

// The signal handler's data, on the heap because it must outlast the lambda that connects it. GLib
// deletes it through the destroy notify when the handler goes away.
struct ResponseWait {
    tasks::Continuation<int> resume;
};

// Shows the chooser and waits for its answer without a loop of its own.
tasks::Task<std::optional<std::filesystem::path>> run(GRef<GtkFileChooserNative> chooser) {
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(chooser.get());
    gulong handler = 0;
    // Stays at cancel when the wait ends without an answer.
    int response = GTK_RESPONSE_CANCEL;
    try {
        response = co_await tasks::withContinuation<int>([&](tasks::Continuation<int> resume) {
            auto answered = [](GtkNativeDialog*, gint response, gpointer data) {
                static_cast<ResponseWait*>(data)->resume.resume(response);
            };
            // Connected before the dialog is shown, so that no answer can be missed.
            handler = g_signal_connect_data(
                dialog, "response", G_CALLBACK(+answered), new ResponseWait{resume},
                [](gpointer data, GClosure*) { delete static_cast<ResponseWait*>(data); }, GConnectFlags(0));
            gtk_native_dialog_show(dialog);
        });
    } catch (const tasks::BrokenContinuation&) {
        // The dialog went away unanswered: the same as a cancel.
    }
    // Disconnect handlers to avoid callbacks invoked during destruction.
    if (g_signal_handler_is_connected(dialog, handler))
        g_signal_handler_disconnect(dialog, handler);
    // The filename must be read before the dialog is destroyed below. GTK hands over an allocated
    // string, or null when there is no local path.
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        GUnique<char> file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser.get())));
        if (file)
            chosen = std::filesystem::path(file.get());
    }
    gtk_native_dialog_destroy(dialog);
    co_return chosen;
}

} // namespace

// The texts and the folder are taken by value so that the coroutine's frame owns them across the
// wait.
tasks::Task<std::optional<std::filesystem::path>>
chooseFileToSave(GtkWindow* parent, std::string title, std::optional<std::filesystem::path> folder,
                 std::string suggestedName) {
    auto chooser = makeChooser(parent, title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Enregistrer");
    GtkFileChooser* fileChooser = GTK_FILE_CHOOSER(chooser.get());
    gtk_file_chooser_set_create_folders(fileChooser, TRUE);
    // Covers only the name as entered in the dialog; chooseDestination deals with an extension
    // added afterwards.
    gtk_file_chooser_set_do_overwrite_confirmation(fileChooser, TRUE);
    if (folder)
        gtk_file_chooser_set_current_folder(fileChooser, folder->c_str());
    gtk_file_chooser_set_current_name(fileChooser, suggestedName.c_str());
    co_return co_await run(std::move(chooser));
}

tasks::Task<std::optional<std::filesystem::path>> chooseFileToOpen(GtkWindow* parent, std::string title) {
    co_return co_await run(makeChooser(parent, title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Ouvrir"));
}

} // namespace vyr::app
