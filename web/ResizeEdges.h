#pragma once

#include <gtk/gtk.h>

namespace vyr::web {

// Lays thin strips along the four sides of `overlay`, the whole content of `window`, that resize
// the window through the window manager, each with its resize cursor; the ends of each side are
// corners. GTK's own resize border lies outside the window and is left out where there is no
// compositor (see VyrWindow): these edges work on every desktop.
void addResizeEdges(GtkOverlay* overlay, GtkWindow* window);

} // namespace vyr::web
