#pragma once

#include "platform/glib/GRef.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace vyr::app {

// One item of the main menu: its title, the application action it activates ("app.copy") and
// its accelerator in GTK's syntax (empty for none). Command is Ctrl, option is Alt.
struct MenuItemSpec {
    const char* title;
    const char* action;
    const char* accel;
};

// One top-level menu; its sections are separated by separators.
struct MenuSpec {
    const char* title;
    std::vector<std::vector<MenuItemSpec>> sections;
};

// The three menus, in order.
const std::vector<MenuSpec>& mainMenuSpec();

// Which accelerators the menu shows: the desktop's (Ctrl+letter), or a terminal's, where
// Ctrl+letter belongs to the shell and the same items answer Ctrl+Shift+letter.
enum class Shortcuts { desktop, terminal };

// The accelerator an item answers in a window of that kind; empty for none. In a terminal, a
// Ctrl+letter item takes Ctrl+Shift+letter unless another item has that already.
std::string acceleratorFor(const MenuItemSpec& item, Shortcuts shortcuts);

// The menu model: one submenu per menu, one section per group between separators. Each item
// carries the accelerator it answers in such a window as its "accel" attribute.
GRef<GMenuModel> buildMainMenu(Shortcuts shortcuts);

// Gives the application the items' desktop accelerators.
void installAccelerators(GtkApplication* application);

} // namespace vyr::app
