/*
 * Turns characters and keysyms into XTest key events on GDK's default X display, which the X
 * server sends to the window that has the focus. Both entry points end in the same helper, which
 * presses and releases one key.
 */
#include "tests/app/FakeKeyboard.h"

#include "tests/support/LoopHarness.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <chrono>

namespace vyr::testing {

namespace {

Display* xDisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

void tap(KeyCode code, bool shifted) {
    Display* display = xDisplay();
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(display, shift, True, 0);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    if (shifted)
        XTestFakeKeyEvent(display, shift, False, 0);
    // Xlib buffers requests, so without the flush the events could still be unsent during the
    // wait.
    XFlush(display);
    spinFor(std::chrono::milliseconds(15));
}

} // namespace

void typeText(std::string_view text) {
    Display* display = xDisplay();
    for (const char c : text) {
        // Latin-1 keysyms are the characters' own codes.
        const KeySym symbol = c == '\r' || c == '\n' ? XK_Return
                              : c == '\t'            ? XK_Tab
                                                     : static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(display, symbol);
        if (code == 0)
            continue;
        // On a US layout, 'A' has 'a' at level 0 and 'A' at level 1, so Shift is held; 'a' matches
        // level 0 and needs none.
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol &&
                             XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
        tap(code, shifted);
    }
    spinFor(std::chrono::milliseconds(50));
}

void pressKey(unsigned long keysym, bool shifted) {
    tap(XKeysymToKeycode(xDisplay(), keysym), shifted);
}

} // namespace vyr::testing
