/*
 * Checks the title buttons that lie over the page: first the plain function that turns a desktop
 * layout string into buttons for each side, then real windows. The window tests walk GTK's widget
 * tree to find the buttons, click or measure them, and compare the result with the window's frame,
 * the dispatcher's records and the page's own DOM. The fixture sets the layout before a page is
 * made, so the expected order is fixed. Positions are measured only once the window is mapped,
 * hence the repeated sequence of loading, bringing to front, spinning and measuring.
 */
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"
#include "web/WindowControls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr::testing {
namespace {

using nlohmann::json;
using web::ButtonLayout;
using web::WebPage;
using web::WindowButton;

constexpr auto minimize = WindowButton::minimize;
constexpr auto maximize = WindowButton::maximize;
constexpr auto close = WindowButton::close;

TEST(WindowButtonLayout, FollowsTheDesktopsLayoutWithTheButtonsTheWindowCanUse) {
    struct Case {
        const char* layout;
        bool canMaximize;
        std::vector<WindowButton> start;
        std::vector<WindowButton> end;
        bool menuAtStart;
    };
    // Names before the colon go to the start, those after it to the end; without a colon
    // everything goes to the start. Unknown names are skipped, spaces trimmed, `maximize` dropped
    // when it cannot be used, and a repeated button kept only where it came first:
    // "close:close,minimize" gives close at the start and minimize at the end. `menuAtStart` is
    // true just where the start side got a button; the place of the word "menu" does not decide
    // it, as the fourth case shows.
    const Case cases[] = {
        {"menu:minimize,maximize,close", false, {}, {minimize, close}, false},
        {"menu:minimize,maximize,close", true, {}, {minimize, maximize, close}, false},
        {"close,minimize,maximize:", true, {close, minimize, maximize}, {}, true},
        {"close,maximize,minimize:menu", false, {close, minimize}, {}, true},
        {"appmenu:close", true, {}, {close}, false},
        {"minimize:close", true, {minimize}, {close}, false},
        {"close", true, {close}, {}, true},
        {" minimize , close ", true, {minimize, close}, {}, true},
        {"icon:spacer,close,close", true, {}, {close}, false},
        {"close:close,minimize", true, {close}, {minimize}, true},
        {"", true, {}, {}, false},
        {":", true, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + (c.canMaximize ? " resizable" : ""));
        const ButtonLayout layout = web::buttonLayout(c.layout, c.canMaximize);
        EXPECT_EQ(layout.start, c.start);
        EXPECT_EQ(layout.end, c.end);
        EXPECT_EQ(layout.menuAtStart, c.menuAtStart);
    }
}

// The buttons drawn over the page, in widget order (left to right).
std::vector<GtkWidget*> buttonsOf(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget))
        return {widget};
    // gtk_container_forall also visits internal children, which gtk_container_foreach would leave
    // out. Each child's results are appended in turn, giving depth-first order.
    std::vector<GtkWidget*> found;
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                auto more = buttonsOf(child);
                auto* list = static_cast<std::vector<GtkWidget*>*>(data);
                list->insert(list->end(), more.begin(), more.end());
            },
            &found);
    return found;
}

// Those buttons by name: "menu" or their window-button class.
std::vector<std::string> titleButtons(GtkWindow* window) {
    std::vector<std::string> names;
    for (GtkWidget* button : buttonsOf(GTK_WIDGET(window))) {
        // A menu button is told by its type and tested first, so it needs no `titlebutton` class.
        // Other buttons without that class are left out.
        GtkStyleContext* style = gtk_widget_get_style_context(button);
        if (GTK_IS_MENU_BUTTON(button))
            names.push_back("menu");
        else if (gtk_style_context_has_class(style, "titlebutton"))
            for (const char* name : {"minimize", "maximize", "close"})
                if (gtk_style_context_has_class(style, name))
                    names.push_back(name);
    }
    return names;
}

// Returns the first match, or null if there is none, so callers that need the button check before
// measuring it.
GtkWidget* titleButton(GtkWindow* window, const char* name) {
    for (GtkWidget* button : buttonsOf(GTK_WIDGET(window)))
        if (gtk_style_context_has_class(gtk_widget_get_style_context(button), name))
            return button;
    return nullptr;
}

class WindowChromeTest : public ::testing::Test {
  protected:
    // The default settings object is shared by the whole process and needs GTK to be up, so
    // ensureGtk comes first and the layout is set again for each test.
    void SetUp() override {
        ensureGtk();
        dispatcher = std::make_shared<RecordingDispatcher>();
        // The sandbox has no settings daemon: GTK's own default layout stands.
        g_object_set(gtk_settings_get_default(), "gtk-decoration-layout", "menu:minimize,maximize,close",
                     nullptr);
    }

    std::shared_ptr<WebPage> makePage(WebPage::Kind kind, double width, double height) {
        // Read before `kind` is moved from, in a statement of its own, because the order in which
        // function arguments are evaluated is not fixed.
        const bool resizable = kind.value() == WebPage::Kind::Case::shell;
        return WebPage::create({std::make_shared<web::Resources>(VYR_BUILT_RESOURCES), dispatcher},
                               std::move(kind), resizable, "Essai", width, height);
    }

    // Frame changes go through the window system and land later, so this waits up to five seconds
    // for an exact match and returns false if none comes.
    bool settlesAt(WebPage& page, const web::Rect& target) {
        return spinUntil([&] { return page.window().frame() == target; }, std::chrono::seconds(5));
    }

    std::shared_ptr<RecordingDispatcher> dispatcher;
};

TEST_F(WindowChromeTest, EachKindGetsTheButtonsItsStyleAsksForAndNoTitleStrip) {
    auto main = makePage(WebPage::Kind::main(), 640, 174);
    auto shell = makePage(WebPage::Kind::shell("k"), 800, 500);
    auto sheet = makePage(WebPage::Kind::manage(), 800, 369);
    // The layout's start side holds only the menu, which therefore joins the front of the end
    // group. The main window is not resizable, so it gets no `maximize`.
    EXPECT_EQ(titleButtons(main->window().gtkWindow()),
              (std::vector<std::string>{"menu", "minimize", "close"}));
    EXPECT_EQ(titleButtons(shell->window().gtkWindow()),
              (std::vector<std::string>{"menu", "minimize", "maximize", "close"}));
    EXPECT_TRUE(titleButtons(sheet->window().gtkWindow()).empty());

    ASSERT_TRUE(loadAndWait(*main, "index.html"));
    main->window().makeKeyAndOrderFront();
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(main->window().gtkWindow())); }));
    EXPECT_TRUE(spinUntilSteady([&] {
        return main->window().frame().height == 174 &&
               gtk_widget_get_allocated_height(GTK_WIDGET(main->webView())) == 174;
    }));
    // The frame is the content: no strip above the page.
    EXPECT_EQ(main->window().frame().height, 174);
    // The page starts at the frame's top left corner, on the screen.
    GtkWidget* toplevel = GTK_WIDGET(main->window().gtkWindow());
    // The view's offset inside the toplevel plus the toplevel's origin gives its place on the
    // screen: an offset of 10 in a window at 90 must match a frame at 100.
    int x = 0;
    int y = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(GTK_WIDGET(main->webView()), toplevel, 0, 0, &x, &y));
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &originX, &originY);
    const web::Rect frame = main->window().frame();
    EXPECT_EQ(originX + x, frame.x);
    EXPECT_EQ(originY + y, frame.y);
    EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(main->webView())), 174);
    EXPECT_FALSE(gtk_widget_get_visible(gtk_window_get_titlebar(main->window().gtkWindow())));
}

TEST_F(WindowChromeTest, ThePagesHeaderLeavesTheButtonsTheirRoom) {
    for (auto kind : {WebPage::Kind::main(), WebPage::Kind::shell("k")}) {
        const bool isMain = kind == WebPage::Kind::main();
        SCOPED_TRACE(isMain ? "main" : "shell");
        auto page = makePage(kind, 640, isMain ? 174 : 400);
        ASSERT_TRUE(loadAndWait(*page, isMain ? "index.html" : "shell.html"));
        page->window().makeKeyAndOrderFront();
        ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(page->window().gtkWindow())); }));
        // Both windows show at least three buttons, menu included, so at 24 pixels each the room
        // kept on the right must pass 72. The inset is waited for because it depends on GTK's
        // layout of the buttons.
        EXPECT_TRUE(spinUntilSteady([&] { return page->window().titleAreaInsets().end > 3 * 24; }));

        const auto insets = page->window().titleAreaInsets();
        EXPECT_EQ(insets.start, 0);
        EXPECT_GT(insets.end, 3 * 24);
        // The header is the title area's height, and its last control ends left of the buttons.
        const json header = evaluate(*page, R"(
            const bar = document.getElementById("titlebar").getBoundingClientRect();
            const controls = [...document.querySelectorAll("#titlebar button")]
                .filter(b => getComputedStyle(b).display !== "none");
            return {height: bar.height, right: Math.max(...controls.map(b => b.getBoundingClientRect().right)),
                    shownIds: controls.map(b => b.id)};)")
                                .value_or(json());
        EXPECT_EQ(header["height"], isMain ? 54 : 38);
        // Both sides are held to one dividing line: with an inset of 100, the page's last control
        // must end at 540 or before, and the close button must start at 540 or after.
        EXPECT_LE(header["right"].get<double>(), 640 - insets.end);
        // The window's own buttons, measured where GTK put them, lie inside the header.
        GtkWidget* closeButton = titleButton(page->window().gtkWindow(), "close");
        ASSERT_NE(closeButton, nullptr);
        int x = 0;
        int y = 0;
        ASSERT_TRUE(gtk_widget_translate_coordinates(closeButton, GTK_WIDGET(page->window().gtkWindow()), 0,
                                                     0, &x, &y));
        EXPECT_GE(x, 640 - insets.end);
        EXPECT_GE(y, 0);
        EXPECT_LE(y + gtk_widget_get_allocated_height(closeButton), isMain ? 54 : 38);
        // One maximise button: the window's, so the shell page hides its own.
        if (!isMain)
            EXPECT_EQ(header["shownIds"], json::array({"copy"}));
    }
}

TEST_F(WindowChromeTest, TheShellsMaximiseButtonGoesThroughToggleMaximize) {
    auto shell = makePage(WebPage::Kind::shell("k"), 700, 400);
    ASSERT_TRUE(loadAndWait(*shell, "shell.html"));
    shell->window().makeKeyAndOrderFront();
    // This has to differ from the visible frame, or the first click would change nothing that the
    // test could see.
    const web::Rect start{100, 100, 700, 400};
    shell->window().setFrame(start);
    ASSERT_TRUE(settlesAt(*shell, start));
    const web::Rect visible = shell->window().visibleFrame().value();

    GtkWidget* button = titleButton(shell->window().gtkWindow(), "maximize");
    ASSERT_NE(button, nullptr);
    gtk_button_clicked(GTK_BUTTON(button));
    EXPECT_TRUE(settlesAt(*shell, visible));
    // The page remembers the earlier frame while GTK's own maximised state stays off: the button
    // gives the window an ordinary frame equal to the visible area.
    EXPECT_EQ(shell->restoreFrame, start);
    EXPECT_FALSE(gtk_window_is_maximized(shell->window().gtkWindow()));
    // The class is set in the web process, so the script is asked again until it appears.
    EXPECT_TRUE(spinUntil([&] {
        return evaluate(*shell, "return document.body.classList.contains('maximized');") == json(true);
    }));
    // gtk_widget_get_tooltip_text returns a copy that the caller must free; the temporary owner
    // lives until the comparison is over.
    EXPECT_STREQ(GUnique<char>(gtk_widget_get_tooltip_text(button)).get(), "Restaurer");

    gtk_button_clicked(GTK_BUTTON(button));
    EXPECT_TRUE(settlesAt(*shell, start));
    EXPECT_STREQ(GUnique<char>(gtk_widget_get_tooltip_text(button)).get(), "Agrandir");
}

TEST_F(WindowChromeTest, CloseAndMinimiseButtonsActOnTheWindow) {
    auto main = makePage(WebPage::Kind::main(), 640, 174);
    ASSERT_TRUE(loadAndWait(*main, "index.html"));
    GtkWindow* window = main->window().gtkWindow();
    main->window().makeKeyAndOrderFront();
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));

    gtk_button_clicked(GTK_BUTTON(titleButton(window, "minimize")));
    // Iconifying is up to the window manager, so the state bit has to be waited for. Minimising
    // must not count as closing, so no page is reported yet.
    EXPECT_TRUE(spinUntil([&] {
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
    }));
    EXPECT_TRUE(dispatcher->closedPages.empty());

    gtk_button_clicked(GTK_BUTTON(titleButton(window, "close")));
    // No loop turn comes in between: the page is reported before gtk_button_clicked returns,
    // unlike with a queued delete event.
    EXPECT_EQ(dispatcher->closedPages, std::vector<WebPage*>{main.get()});
    EXPECT_FALSE(main->window().isVisible());
}

TEST_F(WindowChromeTest, TheLookupLeadsFromTheGtkWindowToItsVyrWindow) {
    auto page = makePage(WebPage::Kind::main(), 640, 174);
    EXPECT_EQ(web::VyrWindow::of(page->window().gtkWindow()), page->windowPointer());
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    EXPECT_EQ(web::VyrWindow::of(GTK_WINDOW(other)), nullptr);
    EXPECT_EQ(web::VyrWindow::of(nullptr), nullptr);
    // GTK holds its own reference to a toplevel, so it takes an explicit destroy to remove it.
    gtk_widget_destroy(other);
}

} // namespace
} // namespace vyr::testing
