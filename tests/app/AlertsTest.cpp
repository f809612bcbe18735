#include "tests/app/AppHarness.h"
#include "tests/app/LoopBarriers.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/FakeMouse.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace vyr::testing {
namespace {

using namespace std::chrono_literals;
using Kind = web::WebPage::Kind;

tasks::Task<void> alertOn(app::AppController& controller, std::shared_ptr<web::VyrWindow> window,
                          app::AlertStyle style, std::string text, int& finished) {
    co_await controller.showAlert(style, "Titre", std::move(text), std::move(window));
    ++finished;
}

TEST(AppAlerts, AnAlertOnTheShownMainWindowIsModalToItWithOneOkButton) {
    AppHarness app;
    ASSERT_TRUE(app.startAndShowMain());
    bool done = false;
    tasks::startTask([](app::AppController& controller, bool& finished) -> tasks::Task<void> {
        co_await controller.showAlert(app::AlertStyle::critical, "Erreur", "Ligne un\nLigne deux",
                                      controller.mainPage->windowPointer());
        finished = true;
    }(*app.controller, done));

    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Erreur");
    EXPECT_EQ(alert->text, "Ligne un\nLigne deux");
    EXPECT_EQ(alert->type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(alert->parent, app.controller->mainPage->window().gtkWindow());
    EXPECT_EQ(alert->buttons, std::vector<std::string>{"OK"});
    // Whatever the dialog's showing set going on the loop has run by now.
    ASSERT_TRUE(settleLoop());
    EXPECT_FALSE(done);
    alert->pressOk();
    EXPECT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(shownAlerts().empty());
}

TEST(AppAlerts, StylesGiveTheirMessageTypes) {
    AppHarness app;
    ASSERT_TRUE(app.startAndShowMain());
    const std::pair<app::AlertStyle, GtkMessageType> cases[] = {
        {app::AlertStyle::critical, GTK_MESSAGE_ERROR},
        {app::AlertStyle::informational, GTK_MESSAGE_INFO},
        {app::AlertStyle::warning, GTK_MESSAGE_WARNING}};
    for (const auto& [style, type] : cases) {
        int finished = 0;
        tasks::startTask(
            alertOn(*app.controller, app.controller->mainPage->windowPointer(), style, "t", finished));
        auto alert = waitForAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->type, type);
        EXPECT_EQ(alert->buttons, std::vector<std::string>{"OK"});
        alert->pressOk();
        EXPECT_TRUE(spinUntil([&] { return finished == 1; }));
    }
}

TEST(AppAlerts, AWindowNotShownGetsAnApplicationModalAlert) {
    AppHarness app;
    ASSERT_TRUE(app.startAndShowMain());
    // A page still loading: its window is not shown yet.
    auto hidden = app.controller->makePage(Kind::shell("k"), true, "x", 400, 300);
    int finished = 0;
    tasks::startTask(
        alertOn(*app.controller, hidden->windowPointer(), app::AlertStyle::critical, "t", finished));
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->parent, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(alert->dialog)));
    alert->pressOk();
    EXPECT_TRUE(spinUntil([&] { return finished == 1; }));
}

TEST(AppAlerts, AnAlertDestroyedWithoutAnswerResumesItsFlowOnce) {
    AppHarness app;
    ASSERT_TRUE(app.startAndShowMain());
    int finished = 0;
    tasks::startTask(alertOn(*app.controller, app.controller->mainPage->windowPointer(),
                             app::AlertStyle::critical, "t", finished));
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    gtk_widget_destroy(alert->dialog);
    EXPECT_TRUE(spinUntil([&] { return finished == 1; }));
    // A second resume, from the dialog's destruction, would have run by now.
    ASSERT_TRUE(settleLoop());
    EXPECT_EQ(finished, 1);
}

// Counts the mouse presses that reach a page, whatever they land on.
void countPresses(web::WebPage& page) {
    evaluate(page, "window.__presses = 0;"
                   "document.addEventListener('mousedown', () => ++window.__presses, true); return true;");
}

int presses(web::WebPage& page) {
    return evaluate(page, "return window.__presses;").value_or(-1).get<int>();
}

GdkRectangle screenFrame(GtkWidget* widget) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(gtk_widget_get_toplevel(widget)), &frame);
    return frame;
}

bool inside(const GdkRectangle& frame, int x, int y) {
    return x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height;
}

// Clicks a point of the page's view, halfway down, near its left or right side, that no window in
// `above` covers; false when there is none.
bool clickUncovered(web::WebPage& page, const std::vector<GtkWidget*>& above) {
    GtkWidget* view = GTK_WIDGET(page.webView());
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(view)), &originX, &originY);
    int viewX = 0;
    int viewY = 0;
    gtk_widget_translate_coordinates(view, gtk_widget_get_toplevel(view), 0, 0, &viewX, &viewY);
    const int width = gtk_widget_get_allocated_width(view);
    const int y = originY + viewY + gtk_widget_get_allocated_height(view) / 2;
    for (const int x : {originX + viewX + 30, originX + viewX + width - 30}) {
        bool covered = false;
        for (GtkWidget* window : above)
            covered = covered || inside(screenFrame(window), x, y);
        if (covered)
            continue;
        FakeMouse mouse;
        mouse.moveTo(x, y);
        mouse.press();
        mouse.release();
        return true;
    }
    return false;
}

// An alert with no window to carry it blocks every window of the program, also one that has a
// window group of its own since it showed a sheet, until it is answered.
TEST(AppAlerts, AnApplicationModalAlertBlocksEveryWindowUntilAnswered) {
    AppHarness app;
    ASSERT_TRUE(app.startAndShowMain());
    auto& main = *app.controller->mainPage;
    GtkWindow* mainWindow = main.window().gtkWindow();
    auto sheet = app.controller->makePage(Kind::passphrase(), false, "Exporter", 440, 300);
    bool sheetEnded = false;
    tasks::startTask([](app::AppController& controller, std::shared_ptr<web::WebPage> page,
                        bool& ended) -> tasks::Task<void> {
        co_await controller.presentSheet(page, "passphrase.html", controller.mainPage);
        ended = true;
    }(*app.controller, sheet, sheetEnded));
    ASSERT_TRUE(spinUntil([&] { return sheet->window().isVisible(); }));
    app.controller->endSheet(*sheet);
    ASSERT_TRUE(spinUntil([&] { return sheetEnded; }));
    ASSERT_NE(gtk_window_get_group(mainWindow), gtk_window_get_group(nullptr));

    const std::string key = std::string("h\x01u\x01") + "false";
    auto shell = app.openPage(Kind::shell(key), "index.html");
    ASSERT_TRUE(spinUntil([&] { return shell->window().isVisible(); }));
    gtk_window_move(shell->window().gtkWindow(), 0, 0);
    spinFor(300ms);
    countPresses(main);
    countPresses(*shell);

    int finished = 0;
    tasks::startTask(alertOn(*app.controller, nullptr, app::AlertStyle::critical, "t", finished));
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->parent, nullptr);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(alert->dialog); }));
    spinFor(300ms);
    GtkWidget* shellWidget = GTK_WIDGET(shell->window().gtkWindow());
    ASSERT_TRUE(clickUncovered(main, {alert->dialog, shellWidget}));
    ASSERT_TRUE(clickUncovered(*shell, {alert->dialog}));
    // The clicks have reached the program and it has passed on what it let through; a press
    // forwarded to a page goes before the script that counts them.
    ASSERT_TRUE(settleLoop());
    EXPECT_EQ(presses(main), 0);
    EXPECT_EQ(presses(*shell), 0);
    EXPECT_EQ(finished, 0);

    // Answered, it lets them go: the same clicks now reach both pages.
    alert->pressOk();
    ASSERT_TRUE(spinUntil([&] { return finished == 1; }));
    ASSERT_TRUE(clickUncovered(main, {shellWidget}));
    ASSERT_TRUE(clickUncovered(*shell, {}));
    EXPECT_TRUE(spinUntil([&] { return presses(main) == 1 && presses(*shell) == 1; }))
        << presses(main) << " " << presses(*shell);
}

} // namespace
} // namespace vyr::testing
