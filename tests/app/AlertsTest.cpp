#include "tests/app/AppHarness.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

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
    spinFor(std::chrono::milliseconds(200));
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
    spinFor(200ms);
    EXPECT_EQ(finished, 1);
}

} // namespace
} // namespace vyr::testing
