#pragma once

namespace vyr::web {

// A window frame in screen coordinates, y growing downward as in GDK.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Rect&) const = default;
};

} // namespace vyr::web
