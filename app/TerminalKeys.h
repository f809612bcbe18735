#pragma once

#include <gtk/gtk.h>

namespace vyr::app {

// In a terminal window Ctrl+letter belongs to the shell (Ctrl+C interrupts, Ctrl+W erases a word,
// Ctrl+Z suspends...): such keys go straight to the page, past the application's accelerators, and
// the menu items answer Ctrl+Shift+letter instead, as in Linux terminals. A Ctrl+Shift key that is
// an accelerator itself ("Rétablir") keeps its own item.
void routeTerminalKeys(GtkWindow* window, GtkApplication* application);

} // namespace vyr::app
