#pragma once

#include <gtk/gtk.h>

namespace vyr::web {

// A container whose size is its own size request alone. A web view asks for the size of its
// contents, which is at least its current size, so a window sized from its content would grow
// with the view and never shrink back; this bin cuts that link.
GtkWidget* contentBinNew();

} // namespace vyr::web
