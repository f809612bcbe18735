// The real program, started with a low limit of open files and many saved hosts that never
// answer: its probes must leave the windows the descriptors they need.

#include "platform/glib/GRef.h"
#include "tests/app/AppHarness.h"
#include "tests/app/DesktopSession.h"
#include "tests/app/FlowTestSupport.h"
#include "tests/ssh/support/SilentListener.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"
#include "tests/web/FakeMouse.h"
#include "tests/web/PageHarness.h"
#include "tests/web/ScreenShot.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

// Xlib's macros (None, Bool) clash with GoogleTest's names: after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace vyr::testing {
namespace {

using namespace std::chrono_literals;

constexpr rlim_t kLimit = 256;
constexpr int kHosts = 500;

Display* xDisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// A point in a page, relative to its window's top left corner.
struct Offset {
    int x = 0;
    int y = 0;
};

// Where the middle of the element `id` of the page in `view` lies in `window`.
std::optional<Offset> middleOf(WebKitWebView* view, GtkWindow* window, const std::string& id) {
    const auto middle =
        evaluate(view, "const r = document.getElementById('" + id +
                           "').getBoundingClientRect();"
                           "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];");
    if (!middle || !middle->is_array())
        return std::nullopt;
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(window), (*middle)[0].get<int>(),
                                     (*middle)[1].get<int>(), &x, &y);
    return Offset{x, y};
}

// Whether the screen shows the blue of a primary button at (x, y): a page window shows nothing
// of its page until its web view has drawn.
bool showsPrimaryBlueAt(int x, int y) {
    GRef<GdkPixbuf> shot = adoptGRef(gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1));
    if (!shot)
        return false;
    const guchar* pixel = gdk_pixbuf_read_pixels(shot.get());
    return pixel[2] > pixel[0] + 60;
}

// A toplevel of another process on the screen, found by its process and its title.
struct ForeignWindow {
    Window id = 0;
    GdkRectangle frame{}; // its own area on the screen, decorations left out
};

std::optional<pid_t> windowPid(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(xDisplay(), "_NET_WM_PID", False);
    if (XGetWindowProperty(xDisplay(), window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) != Success ||
        !data)
        return std::nullopt;
    const pid_t pid = items == 1 ? static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) : 0;
    XFree(data);
    return pid;
}

std::string windowTitle(Window window) {
    XTextProperty text{};
    if (!XGetWMName(xDisplay(), window, &text) || !text.value)
        return {};
    std::string title(reinterpret_cast<char*>(text.value), text.nitems);
    XFree(text.value);
    return title;
}

std::optional<ForeignWindow> findViewable(Window under, pid_t pid, const std::string& title) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(xDisplay(), under, &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<ForeignWindow> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        const Window child = children[i];
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(xDisplay(), child, &attributes) || attributes.map_state != IsViewable)
            continue;
        if (windowPid(child) == pid && windowTitle(child) == title) {
            int x = 0;
            int y = 0;
            Window ignored = 0;
            XTranslateCoordinates(xDisplay(), child, root, 0, 0, &x, &y, &ignored);
            found = ForeignWindow{child, GdkRectangle{x, y, attributes.width, attributes.height}};
        } else {
            found = findViewable(child, pid, title);
        }
    }
    if (children)
        XFree(children);
    return found;
}

std::optional<ForeignWindow> viewableWindow(pid_t pid, const std::string& title) {
    // Errors of windows that go away while the tree is read are expected.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    auto found = findViewable(DefaultRootWindow(xDisplay()), pid, title);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return found;
}

bool running(pid_t pid, int& status) {
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

std::string exitText(int status) {
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// A data file of `count` connections to 127.0.0.1, each with a user of its own.
void writeDataFile(const std::filesystem::path& dataHome, int count) {
    const auto folder = dataHome / "Vyr Corvenshale";
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / "data.VYR");
    file << "[\n";
    for (int i = 0; i < count; ++i) {
        char user[16];
        std::snprintf(user, sizeof user, "hote%03d", i);
        file << (i ? ",\n" : "") << R"(  {"Host": "127.0.0.1", "Username": ")" << user
             << R"(", "Password": "mdp", "UseRoot": false})";
    }
    file << "\n]\n";
}

TEST(OpenFileReserve, TheAddSheetOpensAndAnswersWhileProbesOfSilentHostsFillTheLimit) {
    std::string whyNot;
    const auto silent = listenSilently(whyNot);
    ASSERT_TRUE(silent) << whyNot;

    // Where the buttons lie in their windows: the same pages, at the same sizes, in this process.
    std::optional<Offset> addButton;
    std::optional<Offset> cancelButton;
    std::optional<Offset> submitButton;
    {
        AppHarness layout;
        ASSERT_TRUE(layout.startAndShowMain());
        auto& main = *layout.controller->mainPage;
        addButton = middleOf(main.webView(), main.window().gtkWindow(), "add");
        layout.request(main, "conn:add");
        auto sheet =
            waitForSheet(main.window().gtkWindow(), "document.title === 'Ajouter une connexion SSH'");
        ASSERT_TRUE(sheet);
        cancelButton = middleOf(sheet->view, sheet->window, "cancel");
        submitButton = middleOf(sheet->view, sheet->window, "submit");
        sheet->click("cancel");
        spinUntil([&] { return !sheet->isShown(); });
        main.window().close();
        spinFor(200ms);
    }
    ASSERT_TRUE(addButton && cancelButton && submitButton);

    TempDir dataHome;
    writeDataFile(dataHome.path(), kHosts);
    char* argv[] = {const_cast<char*>(VYR_PROGRAM), nullptr};
    GUniqueStrv environment(
        g_environ_setenv(g_get_environ(), "XDG_DATA_HOME", dataHome.path().c_str(), TRUE));
    GPid pid = 0;
    GErrorOut error;
    // Soft and hard limits of 256: the program cannot raise them.
    ASSERT_TRUE(g_spawn_async(
        nullptr, argv, environment.get(), G_SPAWN_DO_NOT_REAP_CHILD,
        [](gpointer) {
            const rlimit limit{kLimit, kLimit};
            setrlimit(RLIMIT_NOFILE, &limit);
        },
        nullptr, &pid, error.out()))
        << error.message();
    struct Ender {
        GPid pid;
        ~Ender() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            g_spawn_close_pid(pid);
        }
    } ender{pid};
    int status = 0;

    // The main window shows once its page has loaded, and the page asks for the list at once.
    std::optional<ForeignWindow> main;
    ASSERT_TRUE(spinUntil(
        [&] { return (main = viewableWindow(pid, "Vyr Corvenshale")) || !running(pid, status); }, 120s));
    ASSERT_TRUE(main) << exitText(status);
    const int firstHeight = main->frame.height;
    // The first probes take their descriptors within moments; each holds them for 6.5 s.
    spinFor(1s);

    FakeMouse mouse;
    mouse.moveTo(main->frame.x + addButton->x, main->frame.y + addButton->y);
    mouse.click();
    std::optional<ForeignWindow> sheet;
    ASSERT_TRUE(spinUntil(
        [&] { return (sheet = viewableWindow(pid, "Ajouter une connexion SSH")) || !running(pid, status); },
        120s))
        << "no sheet";
    ASSERT_TRUE(sheet) << exitText(status);
    // The list is still being checked: the probes of 500 silent hosts take several deadlines.
    main = viewableWindow(pid, "Vyr Corvenshale");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->frame.height, firstHeight);

    // Its page draws once it has loaded: its blue submit button shows where the desktop was.
    EXPECT_TRUE(spinUntil(
        [&] {
            return showsPrimaryBlueAt(sheet->frame.x + submitButton->x, sheet->frame.y + submitButton->y) ||
                   !running(pid, status);
        },
        120s));
    const auto sheetPicture = testOutputFolder("open-file-reserve") / "add-sheet-during-probes.png";
    EXPECT_TRUE(writeScreenArea(GdkRectangle{sheet->frame.x - 100, sheet->frame.y - 100,
                                             sheet->frame.width + 200, sheet->frame.height + 200},
                                sheetPicture));
    std::printf("sheet at %d,%d %dx%d, cancel at +%d,+%d; picture in %s\n", sheet->frame.x, sheet->frame.y,
                sheet->frame.width, sheet->frame.height, cancelButton->x, cancelButton->y,
                sheetPicture.c_str());
    // The sheet answers: its cancel button ends it.
    mouse.moveTo(sheet->frame.x + cancelButton->x, sheet->frame.y + cancelButton->y);
    mouse.click();
    EXPECT_TRUE(spinUntil(
        [&] { return !viewableWindow(pid, "Ajouter une connexion SSH") || !running(pid, status); }, 120s));
    ASSERT_TRUE(running(pid, status)) << exitText(status);
    // Out of the way of the picture below, where it would raise a tooltip.
    mouse.moveTo(0, 0);

    // Once every probe has ended, the list arrives and the window grows to show it. At least
    // (256 - reserve - the program's own) / 2 probes, about 80, run at once: 500 take seven
    // deadlines of 6.5 s, a minute. The limit only guards against a hang.
    EXPECT_TRUE(spinUntil(
        [&] {
            main = viewableWindow(pid, "Vyr Corvenshale");
            return !running(pid, status) || (main && main->frame.height > firstHeight);
        },
        600s));
    ASSERT_TRUE(running(pid, status)) << exitText(status);
    ASSERT_TRUE(main);
    // Let the rows draw, then keep a picture of the window.
    spinFor(2s);
    main = viewableWindow(pid, "Vyr Corvenshale");
    ASSERT_TRUE(main);
    const auto picture = testOutputFolder("open-file-reserve") / "main-window-after-probes.png";
    EXPECT_TRUE(writeScreenArea(main->frame, picture));
    std::printf("main window %dx%d, picture in %s\n", main->frame.width, main->frame.height, picture.c_str());
    // The last rows, as the End key shows them.
    pressChord({GDK_KEY_End});
    spinFor(2s);
    EXPECT_TRUE(
        writeScreenArea(main->frame, testOutputFolder("open-file-reserve") / "main-window-list-end.png"));
    EXPECT_TRUE(running(pid, status)) << exitText(status);
}

} // namespace
} // namespace vyr::testing
