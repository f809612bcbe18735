#include "tests/app/WindowManager.h"

#include "tests/app/ListPages.h"
#include "tests/support/LoopHarness.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace vyr::testing {

namespace {

// A compliant window manager names its check window in this property of the root window. Read
// afresh each time: GDK's own answer is cached for seconds.
bool windowManagerRuns() {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &items, &left, &data);
    const bool found = status == Success && type == XA_WINDOW && items == 1;
    if (data)
        XFree(data);
    return found;
}

} // namespace

WindowManager::WindowManager() {
    if (windowManagerRuns())
        return;
    char program[] = "openbox";
    char noSession[] = "--sm-disable";
    char* argv[] = {program, noSession, nullptr};
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        pid = -1;
        return;
    }
    spinUntil([] { return windowManagerRuns(); }, std::chrono::seconds(10));
}

WindowManager::~WindowManager() {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

bool WindowManager::running() const {
    return windowManagerRuns();
}

} // namespace vyr::testing
