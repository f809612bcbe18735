#pragma once

#include <gtk/gtk.h>

namespace vyr::web {

// A resizable page window's edges, inside its content. GTK's own resize border lies outside the
// window and is removed where there is no compositor (see VyrWindow), so these thin strips along
// the four sides resize the window through the window manager on every desktop.

enum class WindowSide { top, bottom, left, right };

// Width of the strips, and how far each corner reaches along the sides that meet there.
inline constexpr int kResizeEdgeWidth = 4;
inline constexpr int kResizeCornerLength = 16;

// The edge that a press at `along` pixels from the start (left or top) of a side `length` pixels
// long resizes: the ends of each side are corners.
GdkWindowEdge resizeEdgeAt(WindowSide side, double along, double length);

// Lays the strips over `overlay`, the whole content of `window`.
void addResizeEdges(GtkOverlay* overlay, GtkWindow* window);

} // namespace vyr::web
