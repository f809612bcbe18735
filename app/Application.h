#pragma once

#include "platform/glib/GRef.h"

#include <gtk/gtk.h>

namespace vyr::app {

// The GtkApplication: one process per user session (a second start presents the running main
// window), the menus, and the controller started once launching has finished.
class Application {
  public:
    static constexpr const char* kApplicationId = "fr.corvenshale.Vyr";

    Application();
    // Runs the main loop until the application quits; returns its exit status.
    int run(int argc, char** argv);

    GtkApplication* gtkApplication() const { return application.get(); }

  private:
    static void started(GApplication* application, gpointer self);
    static void activated(GApplication* application, gpointer self);

    GRef<GtkApplication> application;
    bool launched = false;
};

} // namespace vyr::app
