#pragma once

#include <gdk/gdk.h>

namespace vyr::web {

// The background of every page window and web view: sRGB 20/255 grey, opaque.
const GdkRGBA& pageBackgroundColor();

} // namespace vyr::web
