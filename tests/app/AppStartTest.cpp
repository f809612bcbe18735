#include "tests/app/AppHarness.h"
#include "tests/support/ChildTest.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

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

// Start-up as a user whose umask lets everyone write what their programs create, in a user data
// folder that does not exist yet. Runs in a child process: GLib reads XDG_DATA_HOME only once.
TEST(AppStartChild, UnderAnOpenUmaskInAFreshDataFolder) {
    if (!inChild("open-umask"))
        GTEST_SKIP() << "runs in a child process";
    ::umask(0);
    AppHarness app;
    ASSERT_TRUE(app.startAndShowMain());
    const std::filesystem::path dataHome = std::getenv("XDG_DATA_HOME");
    const auto folder = dataHome / "Vyr Corvenshale";
    EXPECT_EQ(app.controller->dataFile, folder / "data.VYR");
    // Owner-only, as the files it holds: no one else may rename known_hosts or data.VYR away.
    EXPECT_EQ(permissionsOf(folder), 0700u);
    // The folders above it that start-up had to make: never writable by group or others.
    for (auto above = dataHome; above != dataHome.parent_path().parent_path().parent_path();
         above = above.parent_path())
        EXPECT_EQ(permissionsOf(above) & 022, 0u) << above << " is " << std::oct << permissionsOf(above);
}

TEST(AppStart, CreatesTheDataFolderOwnerOnlyWhateverTheUmask) {
    TempDir home;
    const auto dataHome = home / "nouvel-utilisateur/.local/share";
    // The child inherits this process's umask and sets its own.
    expectChildPassed(runChild("AppStartChild.UnderAnOpenUmaskInAFreshDataFolder", "open-umask", {},
                               {"XDG_DATA_HOME=" + dataHome.string()}));
    EXPECT_TRUE(std::filesystem::is_directory(dataHome / "Vyr Corvenshale"));
}

} // namespace
} // namespace vyr::testing
