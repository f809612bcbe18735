#pragma once

#include "app/MainMenu.h"
#include "platform/glib/GRef.h"

#include <gtk/gtk.h>

#include <memory>

namespace vyr::app {

class AppController;

// The GtkApplication: one process per user session (a second start presents the running main
// window), the menus with their accelerators, and the controller started once launching has
// finished. It quits when its last window closes.
class Application {
  public:
    static constexpr const char* kApplicationId = "fr.corvenshale.Vyr";

    explicit Application(GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the main loop until the application quits; returns its exit status.
    int run(int argc, char** argv);

    GtkApplication* gtkApplication() const { return application.get(); }
    // The menu that a window of that kind shows; made at start-up.
    GMenuModel* menu(Shortcuts shortcuts) const;

    // The controller that launching starts; the shared one unless set before.
    std::shared_ptr<AppController> controller;

  private:
    static void started(GApplication* application, gpointer self);
    static void activated(GApplication* application, gpointer self);
    static void windowAdded(GtkApplication* application, GtkWindow* window, gpointer self);
    const std::shared_ptr<AppController>& theController();

    GRef<GtkApplication> application;
    GRef<GMenuModel> desktopMenu;
    GRef<GMenuModel> terminalMenu;
    gulong handlers[3] = {};
};

} // namespace vyr::app
