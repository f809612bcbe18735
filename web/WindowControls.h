#pragma once

#include <string_view>
#include <vector>

namespace vyr::web {

// The buttons a page window draws over its page's header, since it has no title bar of its own.
enum class WindowButton { minimize, maximize, close };

// Where the buttons go: the desktop's button layout (GTK's "gtk-decoration-layout", e.g.
// "menu:minimize,maximize,close") names them, left of the colon at the window's left edge, right
// of it at the right edge, in order. Buttons the window cannot use are left out, unknown names
// ignored. The menu button joins the side of the close button (the right side without one),
// next to the window buttons on the inner side.
struct ButtonLayout {
    std::vector<WindowButton> start; // left to right
    std::vector<WindowButton> end;   // left to right
    bool menuAtStart = false;
};

ButtonLayout buttonLayout(std::string_view decorationLayout, bool canMaximize);

} // namespace vyr::web
