#include "app/SheetContexts.h"
#include "tests/app/DesktopSession.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vyr::testing {
namespace {

namespace fs = std::filesystem;

// Pictures of whole windows, frames and menus included, as the screen shows them: kept in
// build/test-output/app/ for a person to look at.
class ChromeScreenshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(session.startAndShowMain());
        ASSERT_TRUE(waitUntilKey(main()));
        // The list page asks for its list; wait until it has drawn its answer.
        spinFor(std::chrono::milliseconds(500));
    }
    GtkWindow* main() { return session.controller->mainPage->window().gtkWindow(); }

    AppSession session;
    const fs::path folder = testOutputFolder("app");
};

TEST_F(ChromeScreenshotTest, TheMainWindowWithItsMenuOpen) {
    GtkMenuButton* button = session.controller->mainPage->window().menuButton();
    ASSERT_NE(button, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
    GtkMenu* menu = gtk_menu_button_get_popup(button);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(menu)); }));
    // Open "Édition" too, so its items and their keys show.
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    ASSERT_EQ(g_list_length(items), 3u);
    GtkWidget* edit = GTK_WIDGET(g_list_nth_data(items, 1));
    g_list_free(items);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(edit)), "Édition");
    gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), edit);
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(edit));
    ASSERT_NE(submenu, nullptr);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(submenu); }));
    EXPECT_TRUE(writeScreenPicture(folder / "main-menu.png"));
    gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
}

TEST_F(ChromeScreenshotTest, AnAlertOnTheMainWindow) {
    bool done = false;
    tasks::startTask([](app::AppController& controller, bool& finished) -> tasks::Task<void> {
        co_await controller.showAlert(app::AlertStyle::critical, "Erreur",
                                      "Connexion SSH échouée : le serveur ne répond pas.",
                                      controller.mainPage->windowPointer());
        finished = true;
    }(*session.controller, done));
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    // The desktop maps the alert first and centres it over its window afterwards: the picture,
    // which takes in every mapped window, waits for that.
    auto centreOf = [](GtkWidget* widget) {
        GdkRectangle extents{};
        gdk_window_get_frame_extents(gtk_widget_get_window(widget), &extents);
        return extents.x + extents.width / 2;
    };
    ASSERT_TRUE(spinUntil([&] {
        return gtk_widget_get_mapped(alert->dialog) &&
               std::abs(centreOf(alert->dialog) - centreOf(GTK_WIDGET(main()))) <= 1;
    }));
    EXPECT_TRUE(writeScreenPicture(folder / "main-alert.png"));
    alert->pressOk();
    EXPECT_TRUE(spinUntil([&] { return done; }));
}

TEST_F(ChromeScreenshotTest, ASheetOnTheMainWindow) {
    auto sheet =
        session.controller->makePage(web::WebPage::Kind::manage(), false, "Ajouter une connexion", 800, 369);
    sheet->ctx = std::make_shared<app::ManageContext>(false, "", "", "", false);
    bool ended = false;
    tasks::startTask([](app::AppController& controller, std::shared_ptr<web::WebPage> page,
                        bool& finished) -> tasks::Task<void> {
        co_await controller.presentSheet(page, "manage.html", controller.mainPage);
        finished = true;
    }(*session.controller, sheet, ended));
    ASSERT_TRUE(spinUntil([&] { return sheet->window().isVisible(); }));
    ASSERT_TRUE(spinUntil([&] {
        return evaluate(*sheet, "return document.readyState === 'complete';").value_or(false) == true;
    }));
    spinFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(writeScreenPicture(folder / "main-sheet.png"));
    session.controller->closePage(sheet);
    EXPECT_TRUE(spinUntil([&] { return ended; }));
}

TEST_F(ChromeScreenshotTest, AShellWindow) {
    auto shell = session.openShellPage("k", "deploy@prod.exemple.fr");
    ASSERT_TRUE(waitUntilKey(shell->window().gtkWindow()));
    GUnique<char> text(g_base64_encode(reinterpret_cast<const guchar*>("deploy@prod:~$ "), 15));
    shell->emit("shell:data", text.get());
    spinFor(std::chrono::milliseconds(300));
    gtk_widget_hide(GTK_WIDGET(main()));
    EXPECT_TRUE(writeScreenPicture(folder / "shell.png"));
}

} // namespace
} // namespace vyr::testing
