#include "tests/web/FakeMouse.h"

#include "tests/support/LoopHarness.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <utility>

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

void FakeMouse::press(unsigned button) {
    release();
    pressed = button;
    XTestFakeButtonEvent(xDisplay(), button, True, 0);
    delivered();
}

void FakeMouse::release() {
    if (pressed == 0)
        return;
    XTestFakeButtonEvent(xDisplay(), std::exchange(pressed, 0), False, 0);
    delivered();
}

void FakeMouse::click(unsigned button) {
    press(button);
    release();
}

} // namespace vyr::testing
