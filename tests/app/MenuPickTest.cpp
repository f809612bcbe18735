#include "tests/app/DesktopSession.h"
#include "tests/app/OtherClientClipboard.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/FakeMouse.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vyr::testing {
namespace {

// Where a widget's centre is on the screen.
std::pair<int, int> screenCentre(GtkWidget* widget) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &x, &y);
    int inX = 0;
    int inY = 0;
    GtkAllocation allocation{};
    gtk_widget_get_allocation(widget, &allocation);
    gtk_widget_translate_coordinates(widget, toplevel, allocation.width / 2, allocation.height / 2, &inX,
                                     &inY);
    return {x + inX, y + inY};
}

void clickOn(GtkWidget* widget) {
    const auto [x, y] = screenCentre(widget);
    FakeMouse mouse;
    mouse.moveTo(x, y);
    mouse.press();
    mouse.release();
}

GtkWidget* itemLabelled(GtkWidget* menu, const std::string& label) {
    GtkWidget* found = nullptr;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* item = items; item && !found; item = item->next) {
        const char* text =
            GTK_IS_MENU_ITEM(item->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)) : nullptr;
        if (text && label == text)
            found = GTK_WIDGET(item->data);
    }
    g_list_free(items);
    return found;
}

// Opens a window's menu button with the mouse and returns its menu once it is on the screen. A
// window whose frame has just changed takes a moment to move its buttons there: a click that
// opened nothing is made again, as a user would.
GtkWidget* openMenu(web::VyrWindow& window) {
    GtkMenuButton* button = window.menuButton();
    if (!button)
        return nullptr;
    GtkWidget* menu = nullptr;
    auto opened = [&] {
        menu = GTK_WIDGET(gtk_menu_button_get_popup(button));
        return menu && gtk_widget_get_mapped(menu);
    };
    for (int attempt = 0; attempt < 3 && !opened(); ++attempt) {
        clickOn(GTK_WIDGET(button));
        spinUntil(opened, std::chrono::seconds(2));
    }
    return opened() ? menu : nullptr;
}

// The submenu of `title` in an open menu, opened by the pointer resting on its item.
GtkWidget* openSubmenu(GtkWidget* menu, const std::string& title) {
    GtkWidget* item = itemLabelled(menu, title);
    if (!item)
        return nullptr;
    clickOn(item);
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    return submenu && spinUntil([&] { return gtk_widget_get_mapped(submenu); }) ? submenu : nullptr;
}

// Picks "menu > item" from a window's menu button with real clicks.
::testing::AssertionResult pick(web::VyrWindow& window, const std::string& menuTitle,
                                const std::string& itemTitle) {
    GtkWidget* menu = openMenu(window);
    if (!menu)
        return ::testing::AssertionFailure() << "the menu did not open";
    GtkWidget* submenu = openSubmenu(menu, menuTitle);
    if (!submenu)
        return ::testing::AssertionFailure() << menuTitle << " did not open";
    GtkWidget* item = itemLabelled(submenu, itemTitle);
    if (!item)
        return ::testing::AssertionFailure() << itemTitle << " is not in " << menuTitle;
    clickOn(item);
    if (!spinUntil([&] { return !gtk_widget_get_mapped(menu); }))
        return ::testing::AssertionFailure() << "the menu stayed open";
    return ::testing::AssertionSuccess();
}

std::string clipboardText() {
    GUnique<char> text(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)));
    return text ? text.get() : "";
}

// The items of the menu button, picked with the mouse (and once with the keyboard) as a user
// picks them: they act on the window whose menu was used.
class MenuPickTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(session.startAndShowMain());
        ASSERT_TRUE(waitUntilKey(mainWindow().gtkWindow()));
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "avant", -1);
    }
    web::VyrWindow& mainWindow() { return session.controller->mainPage->window(); }
    std::shared_ptr<web::WebPage> openShell() {
        auto shell = session.openShellPage("k", "deploy@exemple");
        EXPECT_TRUE(waitUntilKey(shell->window().gtkWindow()));
        return shell;
    }

    AppSession session;
};

TEST_F(MenuPickTest, TheMainWindowsItemsActOnIt) {
    auto& main = *session.controller->mainPage;
    gtk_widget_grab_focus(GTK_WIDGET(main.webView()));
    evaluate(main, "const field = document.createElement('input'); field.id = 'essai';"
                   "field.value = 'copie-vyr'; document.body.append(field); field.focus(); field.select();"
                   "return true;");
    ASSERT_TRUE(pick(main.window(), "Édition", "Copier"));
    EXPECT_TRUE(spinUntil([] { return clipboardText() == "copie-vyr"; })) << clipboardText();

    const web::Rect frame = main.window().frame();
    ASSERT_TRUE(waitUntilKey(main.window().gtkWindow()));
    ASSERT_TRUE(pick(main.window(), "Fenêtre", "Agrandir"));
    EXPECT_TRUE(spinUntil([&] { return main.window().frame() == main.window().visibleFrame(); }));
    ASSERT_TRUE(waitUntilKey(main.window().gtkWindow()));
    ASSERT_TRUE(pick(main.window(), "Fenêtre", "Agrandir"));
    EXPECT_TRUE(spinUntil([&] { return main.window().frame() == frame; }));

    ASSERT_TRUE(waitUntilKey(main.window().gtkWindow()));
    ASSERT_TRUE(pick(main.window(), "Fenêtre", "Réduire"));
    EXPECT_TRUE(spinUntil([&] { return isIconified(main.window().gtkWindow()); }));

    ASSERT_TRUE(waitUntilKey(main.window().gtkWindow()));
    ASSERT_TRUE(pick(main.window(), "Fenêtre", "Fermer"));
    EXPECT_TRUE(spinUntil([&] { return session.terminations == 1; }));
}

TEST_F(MenuPickTest, AShellWindowsItemsActOnItAlone) {
    auto shell = openShell();
    GtkWindow* window = shell->window().gtkWindow();
    const web::Rect frame = shell->window().frame();
    const web::Rect visible = shell->window().visibleFrame().value();

    ASSERT_TRUE(pick(shell->window(), "Fenêtre", "Agrandir"));
    EXPECT_TRUE(spinUntil([&] { return shell->window().frame() == visible; }));
    ASSERT_TRUE(waitUntilKey(window));
    ASSERT_TRUE(pick(shell->window(), "Fenêtre", "Agrandir"));
    EXPECT_TRUE(spinUntil([&] { return shell->window().frame() == frame; }));

    // What the terminal shows, selected with the mouse, then copied through the menu.
    ASSERT_TRUE(selectTerminalWord(*shell));
    ASSERT_TRUE(pick(shell->window(), "Édition", "Copier"));
    EXPECT_TRUE(spinUntil([] { return clipboardText() == "bonjour-vyr"; })) << clipboardText();

    ASSERT_TRUE(waitUntilKey(window));
    ASSERT_TRUE(pick(shell->window(), "Fenêtre", "Réduire"));
    EXPECT_TRUE(spinUntil([&] { return isIconified(window); }));
    EXPECT_FALSE(isIconified(mainWindow().gtkWindow()));

    ASSERT_TRUE(waitUntilKey(window));
    ASSERT_TRUE(pick(shell->window(), "Fenêtre", "Fermer"));
    EXPECT_TRUE(spinUntil([&] { return !shell->window().isVisible(); }));
    EXPECT_FALSE(session.controller->shellPages.contains("k"));
    EXPECT_TRUE(mainWindow().isVisible());
    EXPECT_EQ(session.terminations, 0);
}

// The keyboard inside the menu: arrows to "Fenêtre > Fermer", then Return. The open menu is kept
// as a picture.
TEST_F(MenuPickTest, AnItemPickedWithTheKeyboardInsideTheMenuActsToo) {
    auto shell = openShell();
    GtkWidget* menu = openMenu(shell->window());
    ASSERT_NE(menu, nullptr);
    auto selected = [](GtkWidget* shell) {
        GtkWidget* item = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(shell));
        const char* label = item ? gtk_menu_item_get_label(GTK_MENU_ITEM(item)) : nullptr;
        return std::string(label ? label : "");
    };
    for (int press = 0; press < 5 && selected(menu) != "Fenêtre"; ++press)
        pressChord({GDK_KEY_Down});
    ASSERT_EQ(selected(menu), "Fenêtre");
    pressChord({GDK_KEY_Right});
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(itemLabelled(menu, "Fenêtre")));
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(submenu); }));
    for (int press = 0; press < 5 && selected(submenu) != "Fermer"; ++press)
        pressChord({GDK_KEY_Down});
    ASSERT_EQ(selected(submenu), "Fermer");
    spinFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(writeScreenPicture(testOutputFolder("app") / "shell-menu-window.png"));
    pressChord({GDK_KEY_Return});
    EXPECT_TRUE(spinUntil([&] { return !shell->window().isVisible(); }));
    EXPECT_FALSE(session.controller->shellPages.contains("k"));
    EXPECT_EQ(session.terminations, 0);
}

// How many times an application action has run, counted once its own handlers are done.
class ActionRuns {
  public:
    ActionRuns(GtkApplication* application, const char* name)
        : action(G_OBJECT(g_action_map_lookup_action(G_ACTION_MAP(application), name))) {
        handler = g_signal_connect_data(
            action.get(), "activate",
            G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { ++*static_cast<int*>(data); }), &count,
            nullptr, G_CONNECT_AFTER);
    }
    ~ActionRuns() { g_signal_handler_disconnect(action.get(), handler); }
    ActionRuns(const ActionRuns&) = delete;
    ActionRuns& operator=(const ActionRuns&) = delete;

    int count = 0;

  private:
    GRef<GObject> action;
    gulong handler = 0;
};

// "Copier" and "Couper" with nothing selected, by their keys and from the menu, in the main window
// and in a shell window: what another program put on the clipboard stays there.
TEST_F(MenuPickTest, CopyAndCutWithNothingSelectedLeaveTheClipboardAlone) {
    struct Case {
        const char* what;
        bool inShell;
        const char* item; // picked from the menu, or
        guint key;        // pressed with Ctrl (and Shift in a shell window, as there)
        const char* action;
    };
    const Case cases[] = {
        {"Ctrl+C in the main window", false, nullptr, GDK_KEY_c, "copy"},
        {"Ctrl+X in the main window", false, nullptr, GDK_KEY_x, "cut"},
        {"Copier in the main window", false, "Copier", 0, "copy"},
        {"Couper in the main window", false, "Couper", 0, "cut"},
        {"Ctrl+Shift+C in a shell window", true, nullptr, GDK_KEY_c, "copy"},
        {"Ctrl+Shift+X in a shell window", true, nullptr, GDK_KEY_x, "cut"},
        {"Copier in a shell window", true, "Copier", 0, "copy"},
        {"Couper in a shell window", true, "Couper", 0, "cut"},
    };
    std::shared_ptr<web::WebPage> shell;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        if (test.inShell && !shell)
            shell = openShell();
        web::WebPage& page = test.inShell ? *shell : *session.controller->mainPage;
        ASSERT_TRUE(waitUntilKey(page.window().gtkWindow()));
        gtk_widget_grab_focus(GTK_WIDGET(page.webView()));
        ASSERT_EQ(evaluate(page, "window.getSelection().removeAllRanges(); return true;"),
                  nlohmann::json(true));
        ASSERT_TRUE(setClipboardFromOtherClient("AVANT"));

        ActionRuns runs(session.gtkApplication(), test.action);
        if (test.item)
            ASSERT_TRUE(pick(page.window(), "Édition", test.item));
        else if (test.inShell)
            pressChord({GDK_KEY_Control_L, GDK_KEY_Shift_L, test.key});
        else
            pressChord({GDK_KEY_Control_L, test.key});
        ASSERT_TRUE(spinUntil([&] { return runs.count == 1; }));
        // Whatever the action asked of the page has been done once two later round trips to it
        // have come back: one behind any question the action asked, one behind the command.
        ASSERT_TRUE(evaluate(page, "return true;"));
        ASSERT_TRUE(evaluate(page, "return true;"));
        EXPECT_EQ(clipboardSeenByOtherClient(), std::optional<std::string>("AVANT"));
    }
}

} // namespace
} // namespace vyr::testing
