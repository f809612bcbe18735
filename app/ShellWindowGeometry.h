#pragma once

#include "web/Rect.h"

#include <cstdint>

namespace vyr::app {

// The smallest size the user can give a shell window.
inline constexpr int kShellMinimumWidth = 520;
inline constexpr int kShellMinimumHeight = 320;

// The visible frame that new shell windows are placed in: the work area of the primary (else
// the first) monitor, or 1440 × 900 at the origin when there is no monitor.
web::Rect mainScreenVisibleFrame();

// The frame of the shell window created after `cascade` others: offset by 46, 74, ... 186 points
// from the top left of `visible` (every sixth window starts over), at most 1180 × 885 and 40
// points smaller than `visible`. Its size is the content size of the new window.
web::Rect shellWindowFrame(const web::Rect& visible, std::int64_t cascade);

} // namespace vyr::app
