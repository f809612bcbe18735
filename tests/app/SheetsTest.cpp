#include "app/SheetContexts.h"
#include "tests/app/AppHarness.h"
#include "tests/app/LoopBarriers.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

namespace vyr::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Kind = web::WebPage::Kind;

// A flow that shows one sheet on the main window and waits for its end, as the export does.
struct SheetFlow {
    std::shared_ptr<web::WebPage> sheet;
    std::shared_ptr<app::PassphraseContext> context;
    bool ended = false;
    std::chrono::steady_clock::time_point endedAt;
};

tasks::Task<void> showSheet(app::AppController& controller, SheetFlow& flow) {
    co_await controller.presentSheet(flow.sheet, "passphrase.html", controller.mainPage);
    flow.ended = true;
    flow.endedAt = std::chrono::steady_clock::now();
}

class Sheets : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(app.startAndShowMain()); }

    // Presents a pass-phrase sheet on the main window and waits until its page has loaded.
    void present(SheetFlow& flow) {
        flow.sheet = app.controller->makePage(Kind::passphrase(), false, "Exporter", 440, 300);
        flow.context = std::make_shared<app::PassphraseContext>("Exporter", "Une phrase.", false);
        flow.sheet->ctx = flow.context;
        tasks::startTask(showSheet(*app.controller, flow));
        ASSERT_TRUE(spinUntil([&] {
            return flow.sheet->window().isVisible() &&
                   evaluate(*flow.sheet,
                            "return document.readyState === 'complete' && typeof vyr === 'object';")
                           .value_or(false) == true;
        }));
    }

    AppHarness app;
};

TEST_F(Sheets, ASheetIsModalToItsParentOnlyAndCentredOnIt) {
    const std::string key = std::string("h\x01u\x01") + "false";
    auto shell = app.openPage(Kind::shell(key), "index.html");
    ASSERT_TRUE(spinUntil([&] { return shell->window().isVisible(); }));
    SheetFlow flow;
    present(flow);

    GtkWindow* sheetWindow = flow.sheet->window().gtkWindow();
    GtkWindow* mainWindow = app.controller->mainPage->window().gtkWindow();
    EXPECT_EQ(gtk_window_get_transient_for(sheetWindow), mainWindow);
    EXPECT_TRUE(gtk_window_get_modal(sheetWindow));
    // The sheet holds the grab of its parent's group; the shell window's group has none.
    EXPECT_EQ(gtk_window_get_group(sheetWindow), gtk_window_get_group(mainWindow));
    EXPECT_NE(gtk_window_get_group(shell->window().gtkWindow()), gtk_window_get_group(mainWindow));
    EXPECT_EQ(gtk_window_group_get_current_grab(gtk_window_get_group(mainWindow)), GTK_WIDGET(sheetWindow));
    EXPECT_EQ(gtk_window_group_get_current_grab(gtk_window_get_group(shell->window().gtkWindow())), nullptr);

    // The shell window's page is still served while the sheet waits.
    const int id = app.request(*shell, "app:info");
    EXPECT_EQ(app.waitForAnswer(*shell, id), json({{"version", "1.0.0"}}));

    // The desktop places the sheet as it maps it: its position counts once it holds.
    const web::VyrWindow& parent = app.controller->mainPage->window();
    const web::VyrWindow& sheet = flow.sheet->window();
    EXPECT_TRUE(spinUntilSteady([&] {
        return std::abs(sheet.frame().x + sheet.frame().width / 2 -
                        (parent.frame().x + parent.frame().width / 2)) <= 2;
    })) << "sheet at x " << sheet.frame().x << ", parent at x " << parent.frame().x;
    EXPECT_FALSE(flow.ended);
}

TEST_F(Sheets, EachClosingMessageEndsTheSheetAndResumesTheFlowOnce) {
    struct Case {
        const char* message;
        json args;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"win:close", json::array(), std::nullopt},
        {"passphrase:cancel", json::array(), std::nullopt},
        {"passphrase:submit", json::array({"une longue phrase"}), "une longue phrase"},
        {"passphrase:submit", json::array(), ""},
        {"passphrase:submit", json::array({12}), ""},
    };
    for (const auto& c : cases) {
        SheetFlow flow;
        present(flow);
        app.send(*flow.sheet, c.message, c.args);
        ASSERT_TRUE(spinUntil([&] { return flow.ended; })) << c.message;
        EXPECT_EQ(flow.context->result, c.result) << c.message << c.args;
        EXPECT_FALSE(flow.sheet->window().isVisible());
        EXPECT_EQ(std::count(app.controller->retired.begin(), app.controller->retired.end(), flow.sheet), 1);
        // Closing it again does nothing more.
        app.controller->closePage(flow.sheet);
        // What the second close set going on the loop has run by now.
        ASSERT_TRUE(settleLoop());
        EXPECT_EQ(std::count(app.controller->retired.begin(), app.controller->retired.end(), flow.sheet), 1);
    }
    EXPECT_EQ(app.terminations, 0);
}

TEST_F(Sheets, SubmitFromAnAddEditSheetStoresNothingButEndsIt) {
    auto sheet = app.controller->makePage(Kind::manage(), false, "Connexion", 460, 420);
    auto context = std::make_shared<app::ManageContext>(false, "", "", "", false);
    sheet->ctx = context;
    bool ended = false;
    tasks::startTask([](app::AppController& controller, std::shared_ptr<web::WebPage> page,
                        bool& done) -> tasks::Task<void> {
        co_await controller.presentSheet(page, "manage.html", controller.mainPage);
        done = true;
    }(*app.controller, sheet, ended));
    ASSERT_TRUE(spinUntil([&] { return sheet->window().isVisible(); }));
    ASSERT_TRUE(loadAndWait(*sheet, "manage.html"));
    app.send(*sheet, "passphrase:submit", json::array({"x"}));
    EXPECT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_FALSE(context->confirmed);
}

TEST_F(Sheets, TheDelayedEndComesLaterAndTheRetiredPageLivesOneSecond) {
    SheetFlow flow;
    present(flow);
    const auto asked = std::chrono::steady_clock::now();
    app.controller->endSheetLater(flow.sheet);
    ASSERT_TRUE(spinUntil([&] { return flow.ended; }));
    // Measured where it ended, so a slow loop cannot hide an end that came too soon.
    EXPECT_GE(flow.endedAt - asked, app.controller->sheetEndDelay);

    std::weak_ptr<web::WebPage> weak = flow.sheet;
    flow.sheet.reset();
    // The page was retired before its flow ended; a release due before this later timer would
    // have been dispatched first.
    EXPECT_EQ(whenTimerFires(300ms, [&] { return !weak.expired(); }), true)
        << "a retired page lives one second";
    EXPECT_TRUE(spinUntil([&] { return weak.expired(); }, 3s));
    EXPECT_TRUE(app.controller->retired.empty());
}

TEST_F(Sheets, ASheetWhoseParentWindowIsGoneCannotBeEnded) {
    SheetFlow flow;
    present(flow);
    flow.sheet->sheetParent.reset();
    app.send(*flow.sheet, "win:close");
    // A request travels behind the message on the same connection: once it is answered, the
    // close has been handled.
    ASSERT_TRUE(app.waitForAnswer(*flow.sheet, app.request(*flow.sheet, "app:info")));
    ASSERT_TRUE(settleLoop());
    EXPECT_FALSE(flow.ended);
    EXPECT_TRUE(flow.sheet->window().isVisible());
}

TEST_F(Sheets, ASheetClosedByTheDesktopEndsItsFlow) {
    SheetFlow flow;
    present(flow);
    // As the window manager's close key would.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window =
        GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(flow.sheet->window().gtkWindow()))));
    gtk_main_do_event(event);
    gdk_event_free(event);
    EXPECT_TRUE(spinUntil([&] { return flow.ended; }));
    EXPECT_FALSE(flow.context->result);
}

TEST(Retire, APageRetiredTwiceStandsTwiceAndLivesUntilTheSecondRelease) {
    AppHarness app;
    ASSERT_TRUE(app.startAndShowMain());
    auto page = app.controller->makePage(Kind::manage(), false, "x", 300, 200);
    std::weak_ptr<web::WebPage> weak = page;
    app.controller->retire(page);
    spinFor(500ms);
    app.controller->retire(page);
    EXPECT_EQ(app.controller->retired.size(), 2u);
    page.reset();
    // The first release removes both entries; the second task still holds the page.
    ASSERT_TRUE(spinUntil([&] { return app.controller->retired.empty(); }, 3s));
    EXPECT_FALSE(weak.expired());
    EXPECT_TRUE(spinUntil([&] { return weak.expired(); }, 3s));
}

TEST(Retire, APageRetiredAfterItsControllerIsGoneIsStillReleased) {
    std::weak_ptr<web::WebPage> weak;
    {
        AppHarness app;
        ASSERT_TRUE(app.startAndShowMain());
        auto page = app.controller->makePage(Kind::manage(), false, "x", 300, 200);
        weak = page;
        app.controller->retire(page);
    }
    EXPECT_FALSE(weak.expired());
    EXPECT_TRUE(spinUntil([&] { return weak.expired(); }, 3s));
}

} // namespace
} // namespace vyr::testing
