#include "app/Application.h"

#include "app/AboutPanel.h"
#include "app/AppActions.h"
#include "app/AppController.h"
#include "app/TerminalKeys.h"

namespace vyr::app {

Application::Application(GApplicationFlags flags)
    : application(adoptGRef(gtk_application_new(kApplicationId, flags))) {
    handlers[0] = g_signal_connect(application.get(), "startup", G_CALLBACK(started), this);
    handlers[1] = g_signal_connect(application.get(), "activate", G_CALLBACK(activated), this);
    handlers[2] = g_signal_connect(application.get(), "window-added", G_CALLBACK(windowAdded), this);
}

Application::~Application() {
    // Disconnect handlers to avoid callbacks invoked during destruction.
    for (gulong id : handlers)
        g_signal_handler_disconnect(application.get(), id);
}

int Application::run(int argc, char** argv) {
    return g_application_run(G_APPLICATION(application.get()), argc, argv);
}

GMenuModel* Application::menu(Shortcuts shortcuts) const {
    return shortcuts == Shortcuts::terminal ? terminalMenu.get() : desktopMenu.get();
}

const std::shared_ptr<AppController>& Application::theController() {
    if (!controller)
        controller = AppController::shared();
    return controller;
}

void Application::started(GApplication*, gpointer data) {
    auto* self = static_cast<Application*>(data);
    GtkApplication* gtkApplication = self->application.get();
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    // The icon also comes with the pages, so that a program run from the build tree has it.
    const auto icons = web::Resources::locate()->root() / "assets" / "icons";
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons.c_str());
    gtk_window_set_default_icon_name(kApplicationId);
    // Made here, where GTK has its display: reading accelerators needs the keymap.
    self->desktopMenu = buildMainMenu(Shortcuts::desktop);
    self->terminalMenu = buildMainMenu(Shortcuts::terminal);
    installActions(
        gtkApplication, [self] { return self->theController(); },
        [gtkApplication] { showAboutPanel(gtkApplication); });
    installAccelerators(gtkApplication);
    // For desktops that show an application menu bar; every page window also has a menu button.
    gtk_application_set_menubar(gtkApplication, self->desktopMenu.get());
}

void Application::activated(GApplication*, gpointer data) {
    auto* self = static_cast<Application*>(data);
    const auto& controller = self->theController();
    if (!controller->mainPage) {
        controller->start();
        return;
    }
    // A second start of the program: bring the running main window forward.
    if (controller->mainPage->window().isVisible())
        gtk_window_present(controller->mainPage->window().gtkWindow());
}

void Application::windowAdded(GtkApplication* gtkApplication, GtkWindow* window, gpointer data) {
    auto* self = static_cast<Application*>(data);
    // A closed window only hides: it leaves the application, which quits once none is left.
    g_signal_connect_object(window, "hide", G_CALLBACK(+[](GtkWidget* hidden, gpointer app) {
                                gtk_application_remove_window(GTK_APPLICATION(app), GTK_WINDOW(hidden));
                            }),
                            gtkApplication, GConnectFlags(0));
    auto vyrWindow = web::VyrWindow::of(window);
    auto page = vyrWindow ? vyrWindow->page.lock() : nullptr;
    if (!page)
        return;
    const bool terminal = page->kind.value() == web::WebPage::Kind::Case::shell;
    vyrWindow->setMenu(self->menu(terminal ? Shortcuts::terminal : Shortcuts::desktop));
    if (terminal)
        routeTerminalKeys(window, gtkApplication);
}

} // namespace vyr::app
