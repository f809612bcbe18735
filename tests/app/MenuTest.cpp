/*
 * Checks the application menu twice over: as a model, and through its effects on real windows. The
 * model tests flatten a menu into text lines and compare them, with the accelerators, enabled
 * states and windows' menu buttons alongside. The later tests press real key chords or activate
 * actions by name, then wait for a window, the clipboard, the terminal's input or the session's
 * termination count to change. Quitting adds to that count and leaves the process running, which
 * is how a test can go on after a quit.
 */
#include "app/AboutPanel.h"
#include "app/AppActions.h"
#include "app/MainMenu.h"
#include "tests/app/DesktopSession.h"
#include "tests/app/LoopBarriers.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr::testing {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Gives "(none)" when the item has no such string attribute. An attribute that is present but
// empty gives an empty string, and the terminal menu's expected lines depend on telling the two
// apart.
std::string attribute(GMenuModel* model, int index, const char* name) {
    char* value = nullptr;
    if (!g_menu_model_get_item_attribute(model, index, name, "s", &value))
        return "(none)";
    // The "s" format hands over a newly allocated string. The owner frees it on return, after the
    // result has been copied into a std::string.
    GUnique<char> owned(value);
    return value;
}

// The model as a reader sees it: "# menu", then "title | action | accel" per item and "---" between
// sections.
Lines describe(GMenuModel* bar) {
    // Walks three levels: menus of the bar, sections of each menu, items of each section. A
    // missing link becomes a line of text instead of a crash, so a wrongly built model shows up in
    // the comparison.
    Lines lines;
    for (int m = 0; m < g_menu_model_get_n_items(bar); ++m) {
        lines.push_back("# " + attribute(bar, m, G_MENU_ATTRIBUTE_LABEL));
        // The link getter returns a reference that the caller owns, so it is adopted; taking
        // another one would leak the model.
        auto submenu = adoptGRef(g_menu_model_get_item_link(bar, m, G_MENU_LINK_SUBMENU));
        if (!submenu) {
            lines.push_back("(no submenu)");
            continue;
        }
        for (int s = 0; s < g_menu_model_get_n_items(submenu.get()); ++s) {
            // Separators go between sections, so a menu with one section has none and a menu with
            // three has two.
            if (s > 0)
                lines.push_back("---");
            auto section = adoptGRef(g_menu_model_get_item_link(submenu.get(), s, G_MENU_LINK_SECTION));
            if (!section) {
                lines.push_back("(item outside a section)");
                continue;
            }
            for (int i = 0; i < g_menu_model_get_n_items(section.get()); ++i)
                lines.push_back(attribute(section.get(), i, G_MENU_ATTRIBUTE_LABEL) + " | " +
                                attribute(section.get(), i, G_MENU_ATTRIBUTE_ACTION) + " | " +
                                attribute(section.get(), i, "accel"));
        }
    }
    return lines;
}

TEST(MainMenu, DesktopWindowsShowTheThreeMenusWithCtrlForCommand) {
    ensureGtk();
    // Items without a shortcut have no accel attribute at all here, hence "(none)" for lines such
    // as "Agrandir".
    EXPECT_EQ(describe(app::buildMainMenu(app::Shortcuts::desktop).get()),
              (Lines{
                  "# Vyr Corvenshale",
                  "À propos de Vyr Corvenshale | app.about | (none)",
                  "---",
                  "Masquer Vyr Corvenshale | app.hide | <Primary>h",
                  "Masquer les autres | app.hide-others | <Primary><Alt>h",
                  "Tout afficher | app.unhide-all | (none)",
                  "---",
                  "Quitter Vyr Corvenshale | app.quit | <Primary>q",
                  "# Édition",
                  "Annuler | app.undo | <Primary>z",
                  "Rétablir | app.redo | <Primary><Shift>z",
                  "---",
                  "Couper | app.cut | <Primary>x",
                  "Copier | app.copy | <Primary>c",
                  "Coller | app.paste | <Primary>v",
                  "Tout sélectionner | app.select-all | <Primary>a",
                  "# Fenêtre",
                  "Réduire | app.minimize | <Primary>m",
                  "Agrandir | app.zoom | (none)",
                  "Fermer | app.close | <Primary>w",
                  "---",
                  "Tout ramener au premier plan | app.arrange-in-front | (none)",
              }));
}

TEST(MainMenu, TerminalWindowsShowCtrlShiftWhereCtrlBelongsToTheShell) {
    ensureGtk();
    // In this variant an item without a shortcut carries an empty accel, so its line ends after
    // the last bar. "Annuler" is one of them: Ctrl+Shift+Z already belongs to "Rétablir". "Masquer
    // les autres" keeps the same Ctrl+Alt+H as on the desktop.
    EXPECT_EQ(describe(app::buildMainMenu(app::Shortcuts::terminal).get()),
              (Lines{
                  "# Vyr Corvenshale",
                  "À propos de Vyr Corvenshale | app.about | ",
                  "---",
                  "Masquer Vyr Corvenshale | app.hide | <Primary><Shift>h",
                  "Masquer les autres | app.hide-others | <Primary><Alt>h",
                  "Tout afficher | app.unhide-all | ",
                  "---",
                  "Quitter Vyr Corvenshale | app.quit | <Primary><Shift>q",
                  "# Édition",
                  "Annuler | app.undo | ",
                  "Rétablir | app.redo | <Primary><Shift>z",
                  "---",
                  "Couper | app.cut | <Primary><Shift>x",
                  "Copier | app.copy | <Primary><Shift>c",
                  "Coller | app.paste | <Primary><Shift>v",
                  "Tout sélectionner | app.select-all | <Primary><Shift>a",
                  "# Fenêtre",
                  "Réduire | app.minimize | <Primary><Shift>m",
                  "Agrandir | app.zoom | ",
                  "Fermer | app.close | <Primary><Shift>w",
                  "---",
                  "Tout ramener au premier plan | app.arrange-in-front | ",
              }));
}

TEST(MainMenu, TheApplicationHasTheAcceleratorsActionsAndMenuBar) {
    GtkApplication* application = registeredApplication().gtkApplication();
    struct Case {
        // Written with the "app." prefix, the form that accelerators and menu items use.
        const char* action;
        std::vector<std::string> accels;
        bool enabled;
    };
    const Case cases[] = {
        {"app.about", {}, true},
        {"app.hide", {"<Primary>h"}, true},
        {"app.hide-others", {"<Primary><Alt>h"}, false},
        {"app.unhide-all", {}, true},
        {"app.quit", {"<Primary>q"}, true},
        {"app.undo", {"<Primary>z"}, true},
        {"app.redo", {"<Primary><Shift>z"}, true},
        {"app.cut", {"<Primary>x"}, true},
        {"app.copy", {"<Primary>c"}, true},
        {"app.paste", {"<Primary>v"}, true},
        {"app.select-all", {"<Primary>a"}, true},
        {"app.minimize", {"<Primary>m"}, true},
        {"app.zoom", {}, true},
        {"app.close", {"<Primary>w"}, true},
        {"app.arrange-in-front", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        GUniqueStrv accels(gtk_application_get_accels_for_action(application, c.action));
        std::vector<std::string> found;
        // The list ends with a null pointer; an action without accelerators gives no entries,
        // which matches the empty lists in the table.
        for (char** accel = accels.get(); accel && *accel; ++accel)
            found.push_back(*accel);
        EXPECT_EQ(found, c.accels);
        // The action group knows its actions without the prefix, so the first 4 characters are
        // skipped: "app.about" is looked up as "about".
        EXPECT_TRUE(g_action_group_has_action(G_ACTION_GROUP(application), c.action + 4));
        EXPECT_EQ(g_action_group_get_action_enabled(G_ACTION_GROUP(application), c.action + 4), c.enabled);
    }
    GUniqueStrv actions(g_action_group_list_actions(G_ACTION_GROUP(application)));
    // The table has to be complete: an action added to the application fails this count, 15 now,
    // until it is listed above.
    EXPECT_EQ(g_strv_length(actions.get()), std::size(cases));
    // The menu bar carries the desktop shortcuts; terminal windows get theirs from their own menu
    // button.
    EXPECT_EQ(describe(gtk_application_get_menubar(application)),
              describe(app::buildMainMenu(app::Shortcuts::desktop).get()));
}

TEST(MainMenu, EveryPageWindowHasTheMenuForItsKind) {
    AppSession session;
    ASSERT_TRUE(session.startAndShowMain());
    auto shell = session.openShellPage("k", "deploy@exemple");
    auto& application = registeredApplication();
    // These compare pointers, not text: the windows must use the very model that the application
    // holds for their kind, not an equal copy.
    EXPECT_EQ(gtk_menu_button_get_menu_model(session.controller->mainPage->window().menuButton()),
              application.menu(app::Shortcuts::desktop));
    EXPECT_EQ(gtk_menu_button_get_menu_model(shell->window().menuButton()),
              application.menu(app::Shortcuts::terminal));
}

TEST(AboutPanel, ShowsTheNameAndTheCreditsText) {
    AppSession session;
    // Activated with no page window shown, so the panel must not depend on one being open.
    g_action_group_activate_action(G_ACTION_GROUP(session.gtkApplication()), "about", nullptr);
    GtkAboutDialog* about = app::aboutPanel();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(about)));
    EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "Vyr Corvenshale");
    EXPECT_STREQ(gtk_about_dialog_get_comments(about),
                 "Client SSH — version macOS\n© Vyr Corvenshale. Tous droits réservés.");
    EXPECT_STREQ(gtk_about_dialog_get_version(about), "1.0.0");
}

// Real keys in a shell window: Ctrl+letter reaches the terminal, Ctrl+Shift+letter the menu.
TEST(TerminalKeys, CtrlLettersReachTheShellAndCtrlShiftLettersTheMenu) {
    AppSession session;
    ASSERT_TRUE(session.startAndShowMain());
    auto shell = session.openShellPage("k", "deploy@exemple");
    GtkWindow* window = shell->window().gtkWindow();
    // Set up before any key is pressed, so that each shell:input message from the page is
    // collected.
    PostedMessages posted(*shell);
    ASSERT_TRUE(waitUntilKey(window));
    // The terminal reads keys through a hidden text area. Until that element has the focus, a
    // pressed key would not reach the shell.
    ASSERT_TRUE(spinUntil([&] {
        return evaluate(*shell,
                        "return document.activeElement.classList.contains('xterm-helper-textarea');") ==
               json(true);
    }));

    // Each letter must arrive as its control code, its place in the alphabet: C is 3, W 23, Z 26,
    // Q 17 and M 13. On the desktop menu W, Q and M would close, quit and minimise, so the checks
    // below also show that none of that happened.
    pressChord({GDK_KEY_Control_L, GDK_KEY_c});
    pressChord({GDK_KEY_Control_L, GDK_KEY_w});
    pressChord({GDK_KEY_Control_L, GDK_KEY_z});
    pressChord({GDK_KEY_Control_L, GDK_KEY_q});
    pressChord({GDK_KEY_Control_L, GDK_KEY_m});
    ASSERT_TRUE(spinUntil([&] { return posted.named("shell:input").size() >= 5; }));
    EXPECT_EQ(posted.named("shell:input"),
              (std::vector<json>{json::array({{3}}), json::array({{23}}), json::array({{26}}),
                                 json::array({{17}}), json::array({{13}})}));
    EXPECT_EQ(session.terminations, 0);
    EXPECT_TRUE(shell->window().isVisible());
    EXPECT_FALSE(isIconified(window));

    // Ctrl+Shift+W is the menu's "Fermer": only this window closes.
    pressChord({GDK_KEY_Control_L, GDK_KEY_Shift_L, GDK_KEY_w});
    EXPECT_TRUE(spinUntil([&] { return !shell->window().isVisible(); }));
    EXPECT_FALSE(session.controller->shellPages.contains("k"));
    EXPECT_TRUE(session.controller->mainPage->window().isVisible());
    EXPECT_EQ(session.terminations, 0);
    // Still five: the chord that closed the window was not passed to the terminal as well.
    EXPECT_EQ(posted.named("shell:input").size(), 5u);
}

TEST(TerminalKeys, CtrlShiftCCopiesTheTerminalsSelection) {
    AppSession session;
    ASSERT_TRUE(session.startAndShowMain());
    auto shell = session.openShellPage("k", "deploy@exemple");
    PostedMessages posted(*shell);
    ASSERT_TRUE(waitUntilKey(shell->window().gtkWindow()));
    // A known earlier value, so that text left on the clipboard by something else cannot be taken
    // for a successful copy.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "avant", -1);
    ASSERT_TRUE(selectTerminalWord(*shell));
    ASSERT_TRUE(waitUntilKey(shell->window().gtkWindow()));
    pressChord({GDK_KEY_Control_L, GDK_KEY_Shift_L, GDK_KEY_c});
    EXPECT_TRUE(spinUntil([] {
        GUnique<char> copied(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)));
        return copied && std::string(copied.get()) == "bonjour-vyr";
    }));
    // The chord went to the menu alone; had the terminal seen it too, an interrupt would have been
    // sent to the shell.
    EXPECT_TRUE(posted.named("shell:input").empty());
}

// Real keys in the main window: the desktop accelerators.
TEST(DesktopKeys, CtrlWInTheMainWindowQuitsAndCtrlQToo) {
    AppSession session;
    ASSERT_TRUE(session.startAndShowMain());
    GtkWindow* window = session.controller->mainPage->window().gtkWindow();
    ASSERT_TRUE(waitUntilKey(window));
    pressChord({GDK_KEY_Control_L, GDK_KEY_w});
    // Waiting for the first quit before pressing the next chord ties each chord to its own count:
    // 1 after Ctrl+W, 2 after Ctrl+Q.
    EXPECT_TRUE(spinUntil([&] { return session.terminations == 1; }));
    pressChord({GDK_KEY_Control_L, GDK_KEY_q});
    EXPECT_TRUE(spinUntil([&] { return session.terminations == 2; }));
    // Every key event sent so far has been handled: a third quit would have come by now.
    ASSERT_TRUE(settleLoop());
    EXPECT_EQ(session.terminations, 2);
}

// One field is taken through the whole chain, and each step relies on the text and clipboard that
// the previous one left.
TEST(DesktopKeys, EditItemsActOnTheFocusedPage) {
    AppSession session;
    ASSERT_TRUE(session.startAndShowMain());
    auto& main = *session.controller->mainPage;
    ASSERT_TRUE(waitUntilKey(main.window().gtkWindow()));
    gtk_widget_grab_focus(GTK_WIDGET(main.webView()));
    evaluate(main, "const field = document.createElement('input'); field.id = 'essai'; field.value = 'abc';"
                   "document.body.append(field); field.focus(); return true;");
    // Reads the field afresh on each call, as the waits below poll it until the keys have taken
    // effect.
    auto value = [&] { return evaluate(main, "return document.getElementById('essai').value;"); };
    pressChord({GDK_KEY_Control_L, GDK_KEY_a});
    // Cutting the selected "abc" empties the field and puts "abc" on the clipboard for the two
    // pastes.
    pressChord({GDK_KEY_Control_L, GDK_KEY_x});
    EXPECT_TRUE(spinUntil([&] { return value() == json(""); }));
    pressChord({GDK_KEY_Control_L, GDK_KEY_v});
    pressChord({GDK_KEY_Control_L, GDK_KEY_v});
    EXPECT_TRUE(spinUntil([&] { return value() == json("abcabc"); }));
    // Undo takes back the second paste alone, from "abcabc" to "abc", and redo puts it back.
    pressChord({GDK_KEY_Control_L, GDK_KEY_z});
    EXPECT_TRUE(spinUntil([&] { return value() == json("abc"); }));
    pressChord({GDK_KEY_Control_L, GDK_KEY_Shift_L, GDK_KEY_z});
    EXPECT_TRUE(spinUntil([&] { return value() == json("abcabc"); }));
    pressChord({GDK_KEY_Control_L, GDK_KEY_a});
    // The clipboard still held "abc" from the cut, so finding "abcabc" there proves that this copy
    // ran.
    pressChord({GDK_KEY_Control_L, GDK_KEY_c});
    EXPECT_TRUE(spinUntil([] {
        GUnique<char> copied(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)));
        return copied && std::string(copied.get()) == "abcabc";
    }));
}

// The window items, as the menu activates them.
class WindowItems : public ::testing::Test {
  protected:
    // Takes the name without "app.", as the action group does. The assertion inside ends this
    // helper, not the calling test, though the failure is still recorded.
    void activate(const char* action) {
        g_action_group_activate_action(G_ACTION_GROUP(session.gtkApplication()), action, nullptr);
        // Gives effects that arrive after the activation time to show, which matters most for the
        // checks that nothing changed.
        spinFor(std::chrono::milliseconds(150));
        // Also what the action sent the display server, and what came back, has been handled.
        ASSERT_TRUE(settleLoop());
    }
    AppSession session;
};

TEST_F(WindowItems, CloseAndZoomActOnTheKeyPageWindowOnly) {
    ASSERT_TRUE(session.startAndShowMain());
    auto shell = session.openShellPage("k", "deploy@exemple");
    GtkWindow* main = session.controller->mainPage->window().gtkWindow();
    GtkWindow* shellWindow = shell->window().gtkWindow();

    // The About panel is key: neither close nor zoom does anything; "Réduire" iconifies it.
    ASSERT_TRUE(waitUntilKey(shellWindow));
    // Kept for two purposes: to show that zoom left the shell window alone while the panel was
    // key, and to check the restored frame later.
    const web::Rect shellFrame = shell->window().frame();
    activate("about");
    GtkWindow* about = GTK_WINDOW(app::aboutPanel());
    ASSERT_TRUE(waitUntilKey(about));
    // The actions choose their target through keyWindow, so the test makes sure it names the panel
    // before activating anything.
    ASSERT_EQ(app::keyWindow(), about);
    activate("close");
    activate("zoom");
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(about)));
    EXPECT_TRUE(shell->window().isVisible());
    EXPECT_EQ(session.terminations, 0);
    EXPECT_EQ(shell->window().frame(), shellFrame);
    // No frame to restore means that zoom did not even begin on the shell window behind the panel.
    EXPECT_FALSE(shell->restoreFrame);
    activate("minimize");
    EXPECT_TRUE(spinUntil([&] { return isIconified(about); }));
    // The panel is hidden so that it no longer competes with the shell window for the keyboard
    // focus.
    gtk_widget_hide(GTK_WIDGET(about));

    // The shell window is key: zoom maximizes it and restores it; close closes only it.
    ASSERT_TRUE(waitUntilKey(shellWindow));
    const web::Rect visible = shell->window().visibleFrame().value();
    activate("zoom");
    EXPECT_TRUE(spinUntil([&] { return shell->window().frame() == visible; }));
    // The second zoom must return to the exact frame taken before the first, not merely to a
    // smaller one.
    activate("zoom");
    EXPECT_TRUE(spinUntil([&] { return shell->window().frame() == shellFrame; }));
    activate("close");
    EXPECT_FALSE(shell->window().isVisible());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(main)));
    EXPECT_EQ(session.terminations, 0);

    // With no key window, nothing happens.
    gtk_window_iconify(main);
    // Both conditions are needed: the iconified state and the loss of focus are separate changes,
    // and the window could still count as key between them.
    ASSERT_TRUE(spinUntil([&] { return isIconified(main) && !gtk_window_is_active(main); }));
    ASSERT_EQ(app::keyWindow(), nullptr);
    activate("close");
    activate("zoom");
    activate("minimize");
    EXPECT_EQ(session.terminations, 0);
    // The main window's page has no saved frame either, so zoom did not fall back to it when no
    // window was key.
    EXPECT_FALSE(session.controller->mainPage->restoreFrame);

    // The main window key: close quits.
    ASSERT_TRUE(waitUntilKey(main));
    // Closing the main window quits the application, whereas closing the shell window earlier left
    // the count at 0.
    activate("close");
    EXPECT_EQ(session.terminations, 1);
}

TEST_F(WindowItems, HideMinimisesEveryWindowAndShowAllBringsThemBack) {
    ASSERT_TRUE(session.startAndShowMain());
    auto shell = session.openShellPage("k", "deploy@exemple");
    GtkWindow* windows[] = {session.controller->mainPage->window().gtkWindow(), shell->window().gtkWindow()};
    // Both actions must undo a hide, so each pass hides the windows again before trying its own.
    for (const char* showAll : {"unhide-all", "arrange-in-front"}) {
        SCOPED_TRACE(showAll);
        activate("hide");
        // Hiding shows up as iconified windows, and it must reach both of them, not just the one
        // that has the focus.
        EXPECT_TRUE(spinUntil([&] { return isIconified(windows[0]) && isIconified(windows[1]); }));
        activate(showAll);
        EXPECT_TRUE(spinUntil([&] { return !isIconified(windows[0]) && !isIconified(windows[1]); }));
    }
    // Hiding other applications is listed in the menu but stays disabled, even with windows open.
    EXPECT_FALSE(g_action_group_get_action_enabled(G_ACTION_GROUP(session.gtkApplication()), "hide-others"));
}

} // namespace
} // namespace vyr::testing
