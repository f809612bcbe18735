#include "web/ResizeEdges.h"

#include "platform/glib/GRef.h"

namespace vyr::web {

namespace {

enum class WindowSide { top, bottom, left, right };

// Width of the strips, and how far each corner reaches along the sides that meet there.
constexpr int kResizeEdgeWidth = 4;
constexpr int kResizeCornerLength = 16;

// The edge that a press at `along` pixels from the start (left or top) of a side `length` pixels
// long resizes.
GdkWindowEdge resizeEdgeAt(WindowSide side, double along, double length) {
    struct SideEdges {
        GdkWindowEdge start;
        GdkWindowEdge middle;
        GdkWindowEdge end;
    };
    // In the order of WindowSide.
    static constexpr SideEdges kEdges[] = {
        {GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_NORTH_EAST},
        {GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH, GDK_WINDOW_EDGE_SOUTH_EAST},
        {GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_SOUTH_WEST},
        {GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_EAST, GDK_WINDOW_EDGE_SOUTH_EAST},
    };
    const SideEdges& edges = kEdges[static_cast<int>(side)];
    return along < kResizeCornerLength             ? edges.start
           : along >= length - kResizeCornerLength ? edges.end
                                                   : edges.middle;
}

struct Strip {
    WindowSide side;
    GtkWindow* window; // the strip's own toplevel: it lives as long as the strip
};

GdkWindowEdge stripEdge(GtkWidget* widget, const Strip& strip, double x, double y) {
    const bool horizontal = strip.side == WindowSide::top || strip.side == WindowSide::bottom;
    // Along the side, in the window's coordinates: a corner lies at the window's corner.
    int offsetX = 0;
    int offsetY = 0;
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(strip.window), 0, 0, &offsetX, &offsetY);
    int windowWidth = 0;
    int windowHeight = 0;
    gtk_window_get_size(strip.window, &windowWidth, &windowHeight);
    return horizontal ? resizeEdgeAt(strip.side, x + offsetX, windowWidth)
                      : resizeEdgeAt(strip.side, y + offsetY, windowHeight);
}

const char* cursorName(GdkWindowEdge edge) {
    switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
        return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
        return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
        return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
        return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
        return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
        return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
        return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
        return "se-resize";
    }
    return "default";
}

gboolean pointerMoved(GtkWidget* widget, GdkEvent* event, gpointer data) {
    double x = 0;
    double y = 0;
    if (!gdk_event_get_coords(event, &x, &y))
        return FALSE;
    const GdkWindowEdge edge = stripEdge(widget, *static_cast<Strip*>(data), x, y);
    auto cursor = adoptGRef(gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursorName(edge)));
    gdk_window_set_cursor(event->any.window, cursor.get());
    return FALSE;
}

gboolean pressed(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY)
        return FALSE;
    const auto& strip = *static_cast<Strip*>(data);
    gtk_window_begin_resize_drag(strip.window, stripEdge(widget, strip, event->x, event->y),
                                 static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

GtkWidget* stripNew(WindowSide side, GtkWindow* window) {
    GtkWidget* box = gtk_event_box_new();
    // Input only: the page shows through.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_widget_add_events(box, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK);
    const bool horizontal = side == WindowSide::top || side == WindowSide::bottom;
    gtk_widget_set_size_request(box, horizontal ? -1 : kResizeEdgeWidth, horizontal ? kResizeEdgeWidth : -1);
    gtk_widget_set_halign(box, horizontal                 ? GTK_ALIGN_FILL
                               : side == WindowSide::left ? GTK_ALIGN_START
                                                          : GTK_ALIGN_END);
    gtk_widget_set_valign(box, !horizontal               ? GTK_ALIGN_FILL
                               : side == WindowSide::top ? GTK_ALIGN_START
                                                         : GTK_ALIGN_END);
    auto* strip = new Strip{side, window};
    g_signal_connect_data(
        box, "motion-notify-event", G_CALLBACK(pointerMoved), strip,
        [](gpointer data, GClosure*) { delete static_cast<Strip*>(data); }, GConnectFlags(0));
    g_signal_connect(box, "enter-notify-event", G_CALLBACK(pointerMoved), strip);
    g_signal_connect(box, "button-press-event", G_CALLBACK(pressed), strip);
    return box;
}

} // namespace

void addResizeEdges(GtkOverlay* overlay, GtkWindow* window) {
    for (const WindowSide side : {WindowSide::top, WindowSide::bottom, WindowSide::left, WindowSide::right}) {
        GtkWidget* strip = stripNew(side, window);
        gtk_widget_show(strip);
        gtk_overlay_add_overlay(overlay, strip);
    }
}

} // namespace vyr::web
