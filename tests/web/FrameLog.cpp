#include "tests/web/FrameLog.h"

#include "tests/support/LoopHarness.h"

#include <algorithm>

namespace vyr::testing {

FrameLog::FrameLog(web::VyrWindow& window) : window(window) {
    // Ahead of the window's own handler, which ends the emission.
    handler = g_signal_connect(window.gtkWindow(), "configure-event",
                               G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                                   auto* log = static_cast<FrameLog*>(data);
                                   log->frames.push_back(log->window.frame());
                                   return FALSE;
                               }),
                               this);
}

FrameLog::~FrameLog() {
    g_signal_handler_disconnect(window.gtkWindow(), handler);
}

bool FrameLog::passMarker(const web::Rect& marker) {
    window.setFrameOrigin(marker.x, marker.y);
    // Only the origin: a window resized before must still pass it, for the log to show the resize.
    return spinUntil(
        [&] { return !frames.empty() && frames.back().x == marker.x && frames.back().y == marker.y; });
}

std::vector<web::Rect> FrameLog::framesOtherThan(std::initializer_list<web::Rect> expected) const {
    std::vector<web::Rect> other;
    for (const web::Rect& frame : frames)
        if (std::find(expected.begin(), expected.end(), frame) == expected.end())
            other.push_back(frame);
    return other;
}

} // namespace vyr::testing
