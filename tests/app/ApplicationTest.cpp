#include "tests/app/DesktopSession.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace vyr::testing {
namespace {

namespace fs = std::filesystem;

// Runs `argv` and waits for it; its exit status, or -1 when it did not end within 20 s.
int runToEnd(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    GUniqueStrv env(g_get_environ());
    char** envp = env.release();
    for (const auto& entry : environment) {
        const auto equals = entry.find('=');
        envp =
            g_environ_setenv(envp, entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), TRUE);
    }
    env.reset(envp);
    GPid pid = 0;
    GErrorOut error;
    if (!g_spawn_async(nullptr, argv.data(), env.get(), GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                       nullptr, &pid, error.out())) {
        ADD_FAILURE() << error.message();
        return -1;
    }
    struct Outcome {
        bool ended = false;
        int status = 0;
    };
    auto outcome = std::make_shared<Outcome>();
    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, pid,
        [](GPid child, int status, gpointer data) {
            auto* out = static_cast<std::shared_ptr<Outcome>*>(data);
            (*out)->ended = true;
            (*out)->status = status;
            g_spawn_close_pid(child);
        },
        new std::shared_ptr<Outcome>(outcome),
        [](gpointer data) { delete static_cast<std::shared_ptr<Outcome>*>(data); });
    if (!spinUntil([&] { return outcome->ended; }, std::chrono::seconds(20)))
        return -1;
    GErrorOut exitError;
    return g_spawn_check_wait_status(outcome->status, exitError.out()) ? 0 : outcome->status;
}

TEST(Application, ASecondStartPresentsTheRunningMainWindow) {
    AppSession session;
    // The first start: launching starts the controller, whose main window shows its page.
    g_application_activate(G_APPLICATION(session.gtkApplication()));
    ASSERT_TRUE(session.controller->mainPage);
    GtkWindow* main = session.controller->mainPage->window().gtkWindow();
    ASSERT_TRUE(spinUntil([&] { return session.controller->mainPage->window().isVisible(); }));
    ASSERT_TRUE(waitUntilKey(main));
    gtk_window_iconify(main);
    ASSERT_TRUE(spinUntil([&] { return isIconified(main); }));
    const auto firstPage = session.controller->mainPage;

    // The program started again finds this one on the session bus, hands it the start and ends.
    EXPECT_EQ(runToEnd({VYR_PROGRAM}), 0);
    EXPECT_TRUE(spinUntil([&] { return !isIconified(main) && gtk_window_is_active(main); }));
    EXPECT_EQ(session.controller->mainPage, firstPage);
    EXPECT_EQ(session.terminations, 0);
}

TEST(Application, WithoutADisplayItSaysSoInFrenchAndFails) {
    // As started from a text console or over SSH without X forwarding; and with a display
    // that does not answer.
    GUniqueStrv noDisplay(
        g_environ_unsetenv(g_environ_unsetenv(g_get_environ(), "DISPLAY"), "WAYLAND_DISPLAY"));
    GUniqueStrv deadDisplay(g_environ_setenv(g_strdupv(noDisplay.get()), "DISPLAY", ":79", TRUE));
    for (char** environment : {noDisplay.get(), deadDisplay.get()}) {
        char* argv[] = {const_cast<char*>(VYR_PROGRAM), nullptr};
        char* outText = nullptr;
        char* errText = nullptr;
        int status = 0;
        GErrorOut error;
        ASSERT_TRUE(g_spawn_sync(nullptr, argv, environment, G_SPAWN_DEFAULT, nullptr, nullptr, &outText,
                                 &errText, &status, error.out()))
            << error.message();
        GUnique<char> out(outText);
        GUnique<char> err(errText);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
        EXPECT_STREQ(
            err.get(),
            "Vyr Corvenshale a besoin d'une session graphique : aucun affichage n'a pu être ouvert.\n");
        EXPECT_STREQ(out.get(), "");
    }
}

TEST(Application, AClosedWindowLeavesTheApplication) {
    AppSession session;
    ASSERT_TRUE(session.startAndShowMain());
    auto shell = session.openShellPage("k", "deploy@exemple");
    GtkApplication* application = session.gtkApplication();
    auto holds = [&](GtkWindow* window) {
        return g_list_find(gtk_application_get_windows(application), window) != nullptr;
    };
    ASSERT_TRUE(holds(shell->window().gtkWindow()));
    shell->window().close();
    // Once no window is left, GtkApplication's own hold ends and its main loop returns.
    EXPECT_FALSE(holds(shell->window().gtkWindow()));
    EXPECT_TRUE(holds(session.controller->mainPage->window().gtkWindow()));
}

TEST(InstallBundle, PlacesTheProgramItsResourcesADesktopEntryAndAnIcon) {
    TempDir destination;
    ASSERT_EQ(runToEnd({VYR_CMAKE, "--install", VYR_BINARY_DIR}, {"DESTDIR=" + destination.path().string()}),
              0);
    const fs::path root = destination.path() / fs::path(VYR_INSTALL_PREFIX).relative_path();
    const fs::path program = root / "bin" / "vyr-corvenshale";
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_TRUE(fs::is_regular_file(root / "share/vyr-corvenshale/resources/bridge.js"));
    EXPECT_TRUE(fs::is_regular_file(root / "share/vyr-corvenshale/resources/renderer/index.html"));
    EXPECT_TRUE(fs::is_regular_file(root / "share/vyr-corvenshale/resources/assets/vendor/xterm.js"));
    EXPECT_TRUE(fs::is_regular_file(root / "share/icons/hicolor/scalable/apps/fr.corvenshale.Vyr.svg"));

    // The entry names the program where the install puts it.
    const fs::path entry = root / "share/applications/fr.corvenshale.Vyr.desktop";
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), g_key_file_free);
    GErrorOut error;
    ASSERT_TRUE(g_key_file_load_from_file(keys.get(), entry.c_str(), G_KEY_FILE_NONE, error.out()))
        << error.message();
    GUnique<char> exec(
        g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
    ASSERT_TRUE(exec);
    EXPECT_EQ(std::string(exec.get()), std::string(VYR_INSTALL_PREFIX) + "/bin/vyr-corvenshale");

    // As the desktop's launcher reads it, once the program stands there (here: below DESTDIR).
    g_key_file_set_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, program.c_str());
    auto info = adoptGRef(g_desktop_app_info_new_from_keyfile(keys.get()));
    ASSERT_TRUE(info) << "not a valid desktop entry: " << entry;
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info.get())), "Vyr Corvenshale");
    EXPECT_STREQ(g_desktop_app_info_get_categories(info.get()), "Network;RemoteAccess;");
    EXPECT_STREQ(g_app_info_get_executable(G_APP_INFO(info.get())), program.c_str());
    GIcon* icon = g_app_info_get_icon(G_APP_INFO(info.get()));
    ASSERT_TRUE(G_IS_THEMED_ICON(icon));
    EXPECT_STREQ(g_themed_icon_get_names(G_THEMED_ICON(icon))[0], "fr.corvenshale.Vyr");
    EXPECT_TRUE(g_app_info_should_show(G_APP_INFO(info.get())));
    EXPECT_FALSE(g_desktop_app_info_get_boolean(info.get(), "Terminal"));
}

} // namespace
} // namespace vyr::testing
