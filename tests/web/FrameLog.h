#pragma once

// Every frame a window is configured to while the log lives, in order, and a marker that proves
// the desktop has handled every change asked for before it. Checks that a window did NOT move or
// change size look at the log once the marker has come through, not after a fixed pause.

#include "web/Rect.h"
#include "web/VyrWindow.h"

#include <gtk/gtk.h>

#include <initializer_list>
#include <vector>

namespace vyr::testing {

class FrameLog {
  public:
    explicit FrameLog(web::VyrWindow& window);
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    // Moves the window to the origin of `marker` and waits until the log ends there. The display
    // server and the desktop handle a window's requests and the pointer in the order they come, so
    // every frame that something before asked for has been logged by then.
    bool passMarker(const web::Rect& marker);

    // The logged frames that are none of `expected`.
    std::vector<web::Rect> framesOtherThan(std::initializer_list<web::Rect> expected) const;

  private:
    web::VyrWindow& window;
    gulong handler = 0;
    std::vector<web::Rect> frames;
};

} // namespace vyr::testing
