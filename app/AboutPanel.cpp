/*
 * Keeps a single GTK about dialog in a function-local static that both public functions read
 * through panel(). The first show builds it and takes a reference; later shows present the same
 * widget, which works because closing hides it instead of destroying it.
 */
#include "app/AboutPanel.h"

#include "app/AppController.h"
#include "app/Application.h"

namespace vyr::app {

namespace {

GtkWidget*& panel() {
    static GtkWidget* shown = nullptr;
    return shown;
}

} // namespace

GtkAboutDialog* aboutPanel() {
    return panel() ? GTK_ABOUT_DIALOG(panel()) : nullptr;
}

void showAboutPanel(GtkApplication* application) {
    if (!panel()) {
        const std::string version = AppController::appVersionString();
        panel() = GTK_WIDGET(g_object_new(GTK_TYPE_ABOUT_DIALOG, "program-name", kAboutName, "version",
                                          version.c_str(), "comments", kAboutCredits, "logo-icon-name",
                                          Application::kApplicationId, nullptr));
        // Kept for the whole run, like the one standard About panel of a Mac application.
        g_object_ref_sink(panel());
        g_signal_connect(panel(), "response", G_CALLBACK(+[](GtkDialog* dialog, int, gpointer) {
                             gtk_widget_hide(GTK_WIDGET(dialog));
                         }),
                         nullptr);
        // The stock handler hides the window and returns TRUE, which stops GTK from destroying it
        // and leaving panel() with a dead widget.
        g_signal_connect(panel(), "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    }
    // Hiding takes a window out of the application (Application::windowAdded connects that), so a
    // reopened panel has to be attached again.
    if (application && !gtk_window_get_application(GTK_WINDOW(panel())))
        gtk_window_set_application(GTK_WINDOW(panel()), application);
    gtk_window_present(GTK_WINDOW(panel()));
}

} // namespace vyr::app
