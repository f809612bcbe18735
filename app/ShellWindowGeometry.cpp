/*
 * Works out where a new shell window goes and how big it is; only the work area is asked of GDK,
 * the rest is arithmetic on it.
 */
#include "app/ShellWindowGeometry.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace vyr::app {

namespace {

constexpr web::Rect kFallbackVisibleFrame{0, 0, 1440, 900};
constexpr std::int64_t kCascadeSteps = 6;
constexpr double kCascadeStep = 28;
constexpr double kCascadeFirst = 46;
constexpr double kMargin = 40;
constexpr double kMaximumWidth = 1180;
constexpr double kMaximumHeight = 885;

} // namespace

web::Rect mainScreenVisibleFrame() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || gdk_display_get_n_monitors(display) == 0)
        return kFallbackVisibleFrame;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // GDK gives null when no monitor is set as the primary one.
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return web::Rect{double(area.x), double(area.y), double(area.width), double(area.height)};
}

web::Rect shellWindowFrame(const web::Rect& visible, std::int64_t cascade) {
    // For cascade 7 the step is 7 % 6 = 1, so the offset is 1 * 28 + 46 = 74.
    const double offset = double(cascade % kCascadeSteps) * kCascadeStep + kCascadeFirst;
    // On the 1440 by 900 fallback the width is min(1400, 1180) = 1180 and the height min(860, 885)
    // = 860.
    const double width = std::min(visible.width - kMargin, kMaximumWidth);
    const double height = std::min(visible.height - kMargin, kMaximumHeight);
    // GDK's y axis points down: the top edge lies `offset` below the top of the visible frame.
    return web::Rect{visible.x + offset, visible.y + offset, width, height};
}

} // namespace vyr::app
