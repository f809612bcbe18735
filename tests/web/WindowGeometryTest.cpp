#include "tests/support/LoopHarness.h"
#include "tests/web/FrameLog.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

namespace vyr::web {
inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}
} // namespace vyr::web

namespace vyr::testing {
namespace {

using nlohmann::json;
using web::Rect;
using web::WebPage;

class WindowGeometryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureGtk();
        dispatcher = std::make_shared<RecordingDispatcher>();
    }

    std::shared_ptr<WebPage> shownPage(WebPage::Kind kind, double width = 640, double height = 174) {
        const bool resizable = kind.value() == WebPage::Kind::Case::shell;
        auto page = WebPage::create({fixtureResources(), dispatcher}, std::move(kind), resizable, "Essai",
                                    width, height);
        EXPECT_TRUE(loadAndWait(*page, "index.html"));
        EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(page->window().gtkWindow())); }));
        // The desktop places a newly mapped window: wait until its frame stays put.
        Rect last = page->window().frame();
        EXPECT_TRUE(spinUntilSteady([&] {
            const Rect now = page->window().frame();
            const bool same = now == last;
            last = now;
            return same;
        }));
        return page;
    }

    // The window takes no frame but `from` before a marker that the desktop places after
    // anything asked for before it; then it goes back to `from`.
    static void expectFrameKept(WebPage& page, FrameLog& log, const Rect& from) {
        const Rect marker{from.x + 7, from.y + 5, from.width, from.height};
        ASSERT_TRUE(log.passMarker(marker));
        EXPECT_TRUE(log.framesOtherThan({from, marker}).empty()) << page.window().frame();
        page.window().setFrameOrigin(from.x, from.y);
        ASSERT_TRUE(settlesAt(page, from)) << page.window().frame();
    }

    // Sends the page a last event once the window's changes so far have been handled: the display
    // server's answer to a round trip comes after the events it sent before, the loop handles
    // those before a timer of the lowest priority, and events reach the page in order.
    static void passEventMarker(WebPage& page) {
        gdk_display_sync(gdk_display_get_default());
        ASSERT_TRUE(spinPastPendingWork());
        page.emit("mark", 0);
        ASSERT_TRUE(spinUntil([&] {
            const json events = receivedEvents(page);
            return !events.empty() && events.back() == json::array({"mark", 0});
        }));
    }

    // Frames reach the screen asynchronously: wait until the window shows `target`.
    static bool settlesAt(WebPage& page, const Rect& target) {
        return spinUntil([&] { return page.window().frame() == target; }, std::chrono::seconds(5));
    }

    Rect visible(WebPage& page) { return page.window().visibleFrame().value(); }

    std::shared_ptr<RecordingDispatcher> dispatcher;
};

TEST_F(WindowGeometryTest, MaximizedMeansWithinTwoPixelsOfTheVisibleFrameWhereverItStands) {
    auto page = shownPage(WebPage::Kind::shell("k"));
    const Rect v = visible(*page);
    const struct {
        Rect frame;
        bool maximized;
    } cases[] = {
        {{v.x, v.y, v.width, v.height}, true},      {{v.x + 40, v.y + 30, v.width - 1, v.height - 1}, true},
        {{v.x, v.y, v.width - 2, v.height}, false}, {{v.x, v.y, v.width, v.height - 2}, false},
        {{v.x + 100, v.y + 100, 800, 600}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.frame));
        page->window().setFrame(c.frame);
        ASSERT_TRUE(settlesAt(*page, c.frame)) << page->window().frame();
        EXPECT_EQ(page->isMaximized(), c.maximized);
    }
}

TEST_F(WindowGeometryTest, ToggleStoresTheFrameAndRestoresIt) {
    auto page = shownPage(WebPage::Kind::shell("k"));
    const Rect v = visible(*page);
    const Rect first{120, 80, 700, 500};
    page->window().setFrame(first);
    ASSERT_TRUE(settlesAt(*page, first));

    EXPECT_TRUE(page->toggleMaximize());
    ASSERT_TRUE(settlesAt(*page, v)) << page->window().frame();
    EXPECT_EQ(page->restoreFrame, first);
    EXPECT_FALSE(page->toggleMaximize());
    ASSERT_TRUE(settlesAt(*page, first)) << page->window().frame();
    EXPECT_EQ(page->restoreFrame, first); // kept after restoring

    // Moved in between: the next round returns to the frame it had before that maximize.
    const Rect second{300, 200, 640, 420};
    page->window().setFrame(second);
    ASSERT_TRUE(settlesAt(*page, second));
    EXPECT_TRUE(page->toggleMaximize());
    ASSERT_TRUE(settlesAt(*page, v));
    EXPECT_FALSE(page->toggleMaximize());
    EXPECT_TRUE(settlesAt(*page, second)) << page->window().frame();
}

TEST_F(WindowGeometryTest, AWindowAlreadyOfTheVisibleSizeIsMaximizedByTheFirstToggle) {
    auto page = shownPage(WebPage::Kind::shell("k"));
    const Rect v = visible(*page);
    page->window().setFrame(v);
    ASSERT_TRUE(settlesAt(*page, v));
    EXPECT_FALSE(page->restoreFrame);
    EXPECT_TRUE(page->toggleMaximize());
    EXPECT_EQ(page->restoreFrame, v);
    EXPECT_TRUE(settlesAt(*page, v));
}

TEST_F(WindowGeometryTest, FitHeightKeepsTheTopEdgeAndStaysInTheVisibleFrame) {
    auto page = shownPage(WebPage::Kind::main());
    const Rect v = visible(*page);
    const double chrome = page->window().frameRectForContentRect(Rect{}).height;
    const Rect start{200, 150, 640, 174 + chrome};
    page->window().setFrame(start);
    ASSERT_TRUE(settlesAt(*page, start)) << page->window().frame();

    {
        FrameLog log(page->window());
        page->fitHeight(119.9);
        page->fitHeight(std::nan(""));
        expectFrameKept(*page, log, start);
    }
    EXPECT_EQ(page->window().frame(), start);
    EXPECT_EQ(page->desiredHeight, 0);

    page->fitHeight(300);
    EXPECT_EQ(page->desiredHeight, 300);
    const Rect fitted{200, 150, 640, 300 + chrome};
    ASSERT_TRUE(settlesAt(*page, fitted)) << page->window().frame();
    EXPECT_TRUE(
        spinUntil([&] { return gtk_widget_get_allocated_height(GTK_WIDGET(page->webView())) == 300; }));

    // A change of 0.4 keeps the height but still brings a top that sticks out back in.
    page->window().setFrameOrigin(200, v.y - 50);
    ASSERT_TRUE(settlesAt(*page, Rect{200, v.y - 50, 640, 300 + chrome}));
    page->fitHeight(300.4);
    EXPECT_TRUE(settlesAt(*page, Rect{200, v.y, 640, 300 + chrome})) << page->window().frame();

    // Taller than the visible frame: exactly its height, top at its top.
    page->fitHeight(5000);
    EXPECT_TRUE(settlesAt(*page, Rect{200, v.y, 640, v.height})) << page->window().frame();

    // Near the bottom: moved up so that its bottom edge stays in.
    page->fitHeight(300);
    ASSERT_TRUE(settlesAt(*page, Rect{200, v.y, 640, 300 + chrome}));
    page->window().setFrameOrigin(200, v.y + v.height - 100);
    ASSERT_TRUE(settlesAt(*page, Rect{200, v.y + v.height - 100, 640, 300 + chrome}));
    page->fitHeight(400);
    EXPECT_TRUE(settlesAt(*page, Rect{200, v.y + v.height - 400 - chrome, 640, 400 + chrome}))
        << page->window().frame();
}

TEST_F(WindowGeometryTest, FitHeightIsForTheMainPageOnly) {
    auto page = shownPage(WebPage::Kind::shell("k"));
    const Rect before = page->window().frame();
    FrameLog log(page->window());
    page->fitHeight(300);
    expectFrameKept(*page, log, before);
    EXPECT_EQ(page->desiredHeight, 0);
}

TEST_F(WindowGeometryTest, ChangingScreenFitsAgainOnlyAfterAnAcceptedFit) {
    auto page = shownPage(WebPage::Kind::main());
    const double chrome = page->window().frameRectForContentRect(Rect{}).height;
    const Rect start = page->window().frame();
    {
        FrameLog log(page->window());
        page->windowDidChangeScreen();
        expectFrameKept(*page, log, start);
    }

    page->fitHeight(250);
    ASSERT_TRUE(settlesAt(*page, Rect{start.x, start.y, start.width, 250 + chrome}));
    page->window().setFrame(start);
    ASSERT_TRUE(settlesAt(*page, start));
    page->windowDidChangeScreen();
    EXPECT_TRUE(settlesAt(*page, Rect{start.x, start.y, start.width, 250 + chrome}))
        << page->window().frame();
}

TEST_F(WindowGeometryTest, AShellPageHearsWhenItsMaximizedStateChanges) {
    auto page = shownPage(WebPage::Kind::shell("k"));
    const Rect v = visible(*page);
    auto maximizedEvents = [&] {
        json events = json::array();
        for (const auto& event : receivedEvents(*page)) {
            if (event[0] == "win:maximized")
                events.push_back(event[1]);
        }
        return events;
    };
    EXPECT_TRUE(page->toggleMaximize());
    ASSERT_TRUE(spinUntil([&] { return maximizedEvents().size() == 1; }));
    page->window().setFrame(Rect{100, 100, 800, 600});
    ASSERT_TRUE(spinUntil([&] { return maximizedEvents().size() == 2; }));
    page->window().setFrame(Rect{100, 100, 700, 500});
    ASSERT_TRUE(settlesAt(*page, Rect{100, 100, 700, 500}));
    page->window().setFrame(Rect{v.x, v.y, v.width - 1, v.height - 1});
    ASSERT_TRUE(spinUntil([&] { return maximizedEvents().size() == 3; }));
    page->window().setFrame(v);
    ASSERT_TRUE(settlesAt(*page, v));
    passEventMarker(*page);
    EXPECT_EQ(maximizedEvents(), json::parse("[true, false, true]"));
}

TEST_F(WindowGeometryTest, AMainPageNeverHearsAboutMaximizing) {
    auto page = shownPage(WebPage::Kind::main());
    const Rect v = visible(*page);
    EXPECT_TRUE(page->toggleMaximize());
    ASSERT_TRUE(settlesAt(*page, v)) << page->window().frame();
    passEventMarker(*page);
    EXPECT_EQ(receivedEvents(*page), json::parse(R"([["mark", 0]])"));
}

} // namespace
} // namespace vyr::testing
