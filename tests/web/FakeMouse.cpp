#include "tests/web/FakeMouse.h"

#include "tests/support/LoopHarness.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace vyr::testing {

namespace {

Display* xDisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

void delivered() {
    XFlush(xDisplay());
    spinFor(std::chrono::milliseconds(30));
}

} // namespace

void FakeMouse::moveTo(int x, int y) {
    XTestFakeMotionEvent(xDisplay(), -1, x, y, 0);
    delivered();
}

void FakeMouse::press() {
    pressed = true;
    XTestFakeButtonEvent(xDisplay(), 1, True, 0);
    delivered();
}

void FakeMouse::release() {
    if (!pressed)
        return;
    pressed = false;
    XTestFakeButtonEvent(xDisplay(), 1, False, 0);
    delivered();
}

} // namespace vyr::testing
