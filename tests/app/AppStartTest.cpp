#include "tests/app/AppHarness.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vyr::testing {
namespace {

using nlohmann::json;

TEST(AppStart, ShowsTheListPageInTheMainWindowAndTouchesNoData) {
    AppHarness app;
    ASSERT_TRUE(app.startAndShowMain());

    auto& controller = *app.controller;
    EXPECT_EQ(controller.mainPage->kind, web::WebPage::Kind::main());
    EXPECT_STREQ(gtk_window_get_title(controller.mainPage->window().gtkWindow()), "Vyr Corvenshale");
    const std::filesystem::path folder =
        std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Vyr Corvenshale";
    EXPECT_EQ(controller.dataFile, folder / "data.VYR");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(controller.dataFile));
    EXPECT_TRUE(controller.liveConns.empty());
    EXPECT_TRUE(controller.pollers.empty());
    EXPECT_TRUE(controller.shellPages.empty());
}

TEST(AppStart, AnswersAppInfoWithTheVersion) {
    AppHarness app;
    ASSERT_TRUE(app.startAndShowMain());
    const int id = app.request(*app.controller->mainPage, "app:info");
    EXPECT_EQ(app.waitForAnswer(*app.controller->mainPage, id), json({{"version", "1.0.0"}}));
}

} // namespace
} // namespace vyr::testing
