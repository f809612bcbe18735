#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace vyr::app {

class AppController;

// The key window: the window whose menu the user is picking an item from, else the toplevel that
// has the keyboard focus, of whatever kind; none when no window of this process is active.
GtkWindow* keyWindow();

// The menu's window items. Close and zoom act only on a key window that is a page window whose
// page still exists; minimise iconifies whatever window is key.
void closeWindow(AppController& controller);
void minimizeWindow();
void zoomWindow();

// "Masquer": minimises every window of the application; "Tout afficher" and "Tout ramener au
// premier plan": presents them all.
void hideApplication(GtkApplication* application);
void showAllWindows(GtkApplication* application);

// Runs an editing command ("Copy", "Paste", ...) in the key window's focused web view, when its page
// can run it now: a copy with nothing selected leaves the clipboard alone.
void editFocusedPage(const char* command);

// Adds the menu's actions to the application ("app.about", "app.copy", ...). "app.hide-others" is
// there but disabled: no Linux desktop hides the other applications. The controller is asked for
// when an action runs.
void installActions(GtkApplication* application, std::function<std::shared_ptr<AppController>()> controller,
                    std::function<void()> showAbout);

} // namespace vyr::app
