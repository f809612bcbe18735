#include "tests/support/LoopHarness.h"
#include "tests/web/FakeMouse.h"
#include "tests/web/FrameLog.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

namespace vyr::testing {
namespace {

using web::Rect;
using web::WebPage;

class WindowDragTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureGtk();
        dispatcher = std::make_shared<RecordingDispatcher>();
    }

    std::shared_ptr<WebPage> shownPage(WebPage::Kind kind) {
        auto page =
            WebPage::create({fixtureResources(), dispatcher}, std::move(kind), true, "Essai", 640, 300);
        EXPECT_TRUE(loadAndWait(*page, "index.html"));
        if (!kind.isSheet())
            EXPECT_TRUE(
                spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(page->window().gtkWindow())); }));
        page->window().setFrame(start);
        EXPECT_TRUE(spinUntilSteady([&] { return page->window().frame() == start; }));
        return page;
    }

    bool originSettlesAt(WebPage& page, double x, double y) {
        return spinUntil(
            [&] {
                const Rect f = page.window().frame();
                return f.x == x && f.y == y;
            },
            std::chrono::seconds(5));
    }

    // A drag samples the pointer every 8 ms, on the display connection that moved it: a timer of
    // the lowest priority, due in 50 ms, runs after a sample that sees the move. The window then
    // takes only `from` before the marker, which the desktop places after any move asked for.
    void expectNoMoveSince(FrameLog& log, const Rect& from) {
        ASSERT_TRUE(spinPastPendingWork(std::chrono::milliseconds(50)));
        const Rect marker{from.x + 7, from.y + 5, from.width, from.height};
        ASSERT_TRUE(log.passMarker(marker));
        EXPECT_TRUE(log.framesOtherThan({from, marker}).empty());
    }

    const Rect start{200, 150, 640, 400};
    std::shared_ptr<RecordingDispatcher> dispatcher;
    FakeMouse mouse;
};

TEST_F(WindowDragTest, TheWindowFollowsThePointerUntilTheButtonIsReleased) {
    auto page = shownPage(WebPage::Kind::shell("k"));
    mouse.moveTo(300, 180);
    mouse.press();
    page->beginDrag();
    EXPECT_TRUE(page->isDragging());
    mouse.moveTo(350, 200);
    EXPECT_TRUE(originSettlesAt(*page, 250, 170));
    mouse.moveTo(120, 90); // not clamped to anything
    EXPECT_TRUE(originSettlesAt(*page, 20, 60));
    mouse.release();
    EXPECT_TRUE(spinUntil([&] { return !page->isDragging(); }));
    const Rect dropped = page->window().frame();
    FrameLog log(page->window());
    mouse.moveTo(500, 500);
    EXPECT_EQ(dropped.x, 20);
    expectNoMoveSince(log, dropped);
}

TEST_F(WindowDragTest, ASecondDragStartReplacesTheFirst) {
    auto page = shownPage(WebPage::Kind::main());
    mouse.moveTo(300, 180);
    mouse.press();
    page->beginDrag();
    mouse.moveTo(310, 190);
    ASSERT_TRUE(originSettlesAt(*page, 210, 160));
    page->beginDrag(); // measured again from here
    mouse.moveTo(330, 200);
    EXPECT_TRUE(originSettlesAt(*page, 230, 170));
    mouse.release();
    EXPECT_TRUE(spinUntil([&] { return !page->isDragging(); }));
}

TEST_F(WindowDragTest, DragsThatDoNotApplyDoNothing) {
    auto shell = shownPage(WebPage::Kind::shell("k"));
    mouse.moveTo(300, 180);
    shell->beginDrag(); // the button is already up
    EXPECT_FALSE(shell->isDragging());

    auto sheet = shownPage(WebPage::Kind::manage());
    mouse.press();
    sheet->beginDrag();
    EXPECT_FALSE(sheet->isDragging());

    shell->toggleMaximize();
    ASSERT_TRUE(spinUntil([&] { return shell->isMaximized(); }));
    shell->beginDrag();
    EXPECT_FALSE(shell->isDragging());
}

TEST_F(WindowDragTest, DetachStopsADrag) {
    auto page = shownPage(WebPage::Kind::shell("k"));
    mouse.moveTo(300, 180);
    mouse.press();
    page->beginDrag();
    ASSERT_TRUE(page->isDragging());
    page->detach();
    EXPECT_FALSE(page->isDragging());
    FrameLog log(page->window());
    mouse.moveTo(400, 300);
    expectNoMoveSince(log, start);
}

} // namespace
} // namespace vyr::testing
