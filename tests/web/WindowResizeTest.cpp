// Resizing page windows with the pointer on the test desktop (openbox, no compositor): the edges
// and corners that a user drags.

#include "tests/support/LoopHarness.h"
#include "tests/web/FakeMouse.h"
#include "tests/web/FrameLog.h"
#include "tests/web/PageHarness.h"
#include "tests/web/ScreenShot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vyr::testing {
namespace {

using web::Rect;
using web::WebPage;
namespace fs = std::filesystem;

// The shell windows' minimum size, as the controller sets it.
constexpr int kMinimumWidth = 520;
constexpr int kMinimumHeight = 320;

class WindowResizeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureGtk();
        dispatcher = std::make_shared<RecordingDispatcher>();
    }

    std::shared_ptr<WebPage> shownPage(WebPage::Kind kind, bool resizable) {
        auto page = WebPage::create({fixtureResources(), dispatcher}, std::move(kind), resizable, "Essai",
                                    start.width, start.height);
        if (resizable) {
            GdkGeometry minimum{};
            minimum.min_width = kMinimumWidth;
            minimum.min_height = kMinimumHeight;
            gtk_window_set_geometry_hints(page->window().gtkWindow(), nullptr, &minimum, GDK_HINT_MIN_SIZE);
        }
        EXPECT_TRUE(loadAndWait(*page, "index.html"));
        EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(page->window().gtkWindow())); }));
        page->window().setFrame(start);
        EXPECT_TRUE(spinUntilSteady([&] { return page->window().frame() == start; }));
        return page;
    }

    // Presses at (x, y) of the screen, moves the pointer by (dx, dy) in a few steps, releases.
    void drag(double x, double y, int dx, int dy) {
        mouse.moveTo(int(x), int(y));
        mouse.press();
        for (int step = 1; step <= 4; ++step)
            mouse.moveTo(int(x) + dx * step / 4, int(y) + dy * step / 4);
        mouse.release();
    }

    const Rect start{200, 150, 640, 400};
    std::shared_ptr<RecordingDispatcher> dispatcher;
    FakeMouse mouse;
};

struct ResizeCase {
    const char* what;
    double x; // where the press lands, from the window's top left corner
    double y;
    int dx;
    int dy;
    Rect expected;
};

TEST_F(WindowResizeTest, EdgesAndCornersResizeAShellWindowDownToItsMinimumSize) {
    const double right = start.width - 2;
    const double bottom = start.height - 2;
    const ResizeCase cases[] = {
        {"right edge, wider", right, 200, 100, 0, {200, 150, 740, 400}},
        {"bottom right corner, larger", right, bottom, 60, 50, {200, 150, 700, 450}},
        // The opposite edge stays where it was.
        {"left edge, wider", 1, 200, -50, 0, {150, 150, 690, 400}},
        {"bottom edge, below the minimum", 300, bottom, 0, -200, {200, 150, 640, kMinimumHeight}},
        {"top left corner, below the minimum",
         1,
         1,
         300,
         200,
         {200 + 640 - kMinimumWidth, 150 + 400 - kMinimumHeight, kMinimumWidth, kMinimumHeight}},
    };
    auto page = shownPage(WebPage::Kind::shell("k"), true);
    web::VyrWindow& window = page->window();
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        window.setFrame(start);
        ASSERT_TRUE(spinUntilSteady([&] { return window.frame() == start; }));
        drag(start.x + c.x, start.y + c.y, c.dx, c.dy);
        EXPECT_TRUE(spinUntilSteady([&] { return window.frame() == c.expected; }))
            << window.frame().x << ", " << window.frame().y << ", " << window.frame().width << " × "
            << window.frame().height;
    }
    // The last one left the window at its minimum size: keep what the screen shows around it.
    constexpr int margin = 24;
    const Rect frame = window.frame();
    const fs::path shot = testOutputFolder("web") / "shell-window-resized.png";
    EXPECT_TRUE(writeScreenArea({int(frame.x) - margin, int(frame.y) - margin, int(frame.width) + 2 * margin,
                                 int(frame.height) + 2 * margin},
                                shot))
        << shot;
}

TEST_F(WindowResizeTest, TheMainWindowKeepsItsSize) {
    auto page = shownPage(WebPage::Kind::main(), false);
    web::VyrWindow& window = page->window();
    FrameLog log(window);
    drag(start.x + start.width - 2, start.y + start.height - 2, 80, 60);
    drag(start.x + start.width - 1, start.y + 200, 80, 0);
    // The desktop handles the drags before the marker's move, so a resize would be logged.
    const Rect marker{start.x + 7, start.y + 5, start.width, start.height};
    ASSERT_TRUE(log.passMarker(marker));
    EXPECT_TRUE(log.framesOtherThan({start, marker}).empty());
}

} // namespace
} // namespace vyr::testing
