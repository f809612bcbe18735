#include "app/Application.h"

#include "app/AppController.h"

namespace vyr::app {

Application::Application()
    : application(adoptGRef(gtk_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS))) {
    g_signal_connect(application.get(), "startup", G_CALLBACK(started), this);
    g_signal_connect(application.get(), "activate", G_CALLBACK(activated), this);
}

int Application::run(int argc, char** argv) {
    return g_application_run(G_APPLICATION(application.get()), argc, argv);
}

void Application::started(GApplication*, gpointer) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

void Application::activated(GApplication*, gpointer data) {
    auto* self = static_cast<Application*>(data);
    const auto& controller = AppController::shared();
    if (!self->launched) {
        self->launched = true;
        controller->start();
        return;
    }
    // A second start of the program: bring the running main window forward.
    if (controller->mainPage && controller->mainPage->window().isVisible())
        gtk_window_present(controller->mainPage->window().gtkWindow());
}

} // namespace vyr::app
