#include "app/AppActions.h"

#include "app/AppController.h"
#include "platform/glib/GRef.h"
#include "web/VyrWindow.h"

#include <webkit2/webkit2.h>

namespace vyr::app {

namespace {

// Whether the page has text selected to copy: in the document, in the focused text field, or in a
// view that keeps a selection of its own (the terminal), which the page then reports through
// window.vyrHasSelection. Never in a password field.
constexpr const char* kHasSelection = R"((() => {
    if (typeof window.vyrHasSelection === "function" && window.vyrHasSelection() === true)
        return true;
    const field = document.activeElement;
    if (field instanceof HTMLInputElement && field.type === "password")
        return false;
    if ((field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) &&
        field.selectionStart !== field.selectionEnd)
        return true;
    const selection = document.getSelection();
    return selection !== null && !selection.isCollapsed;
})())";

// The page of the key window, when the key window is a page window whose page still exists.
std::shared_ptr<web::WebPage> keyPage() {
    auto window = web::VyrWindow::of(keyWindow());
    return window ? window->page.lock() : nullptr;
}

// Visible windows of the application, copied: acting on one may change the list.
std::vector<GtkWindow*> shownWindows(GtkApplication* application) {
    std::vector<GtkWindow*> windows;
    for (GList* item = gtk_application_get_windows(application); item; item = item->next)
        if (gtk_widget_get_visible(GTK_WIDGET(item->data)))
            windows.push_back(GTK_WINDOW(item->data));
    return windows;
}

struct ActionContext {
    GtkApplication* application;
    std::function<std::shared_ptr<AppController>()> controller;
    std::function<void()> showAbout;
};

void addAction(GtkApplication* application, const char* name, ActionContext* shared,
               void (*run)(ActionContext&)) {
    auto action = adoptGRef(g_simple_action_new(name, nullptr));
    struct Binding {
        ActionContext* context;
        void (*run)(ActionContext&);
    };
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
            const auto* binding = static_cast<Binding*>(data);
            binding->run(*binding->context);
        }),
        new Binding{shared, run}, [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); },
        GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
}

// The window whose menu holds `widget` (through submenus): the menu's attach widget leads back to
// it. None when `widget` is in no menu.
GtkWindow* menuOwner(GtkWidget* widget) {
    GtkWidget* menu = widget;
    // A menu's own popup window holds the menu.
    if (GTK_IS_WINDOW(menu) && GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(menu))))
        menu = gtk_bin_get_child(GTK_BIN(menu));
    while (menu && !GTK_IS_MENU(menu))
        menu = gtk_widget_get_parent(menu);
    if (!menu)
        return nullptr;
    GtkWidget* attached = gtk_menu_get_attach_widget(GTK_MENU(menu));
    if (!attached)
        return nullptr;
    if (GtkWindow* outer = menuOwner(attached))
        return outer;
    GtkWidget* toplevel = gtk_widget_get_toplevel(attached);
    return gtk_widget_is_toplevel(toplevel) && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

// The window whose menu the event being handled (a click or a key in that menu) came from. Its
// menu's grab has taken the focus from that window, which is still the one the user acts in.
GtkWindow* windowOfMenuInUse() {
    GdkEvent* event = gtk_get_current_event();
    if (!event)
        return nullptr;
    GtkWidget* widget = gtk_get_event_widget(event);
    gdk_event_free(event);
    return widget ? menuOwner(widget) : nullptr;
}

} // namespace

GtkWindow* keyWindow() {
    if (GtkWindow* owner = windowOfMenuInUse())
        return owner;
    GtkWindow* key = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_is_active(window)) {
            key = window;
            break;
        }
    }
    g_list_free(toplevels);
    return key;
}

void closeWindow(AppController& controller) {
    if (auto page = keyPage())
        controller.closePage(page);
}

void minimizeWindow() {
    if (GtkWindow* window = keyWindow())
        gtk_window_iconify(window);
}

void zoomWindow() {
    if (auto page = keyPage())
        page->toggleMaximize();
}

void hideApplication(GtkApplication* application) {
    for (GtkWindow* window : shownWindows(application))
        gtk_window_iconify(window);
}

void showAllWindows(GtkApplication* application) {
    for (GtkWindow* window : shownWindows(application))
        gtk_window_present(window);
}

void editFocusedPage(const char* command) {
    GtkWindow* window = keyWindow();
    GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
    if (!focus || !WEBKIT_IS_WEB_VIEW(focus))
        return;
    // A copy or a cut with nothing selected would empty the clipboard (the web view's own
    // can-execute check lets them through), so the page is asked first whether it has a selection.
    // The other commands ask too, so that commands given in a row reach the page in that order.
    const bool needsSelection =
        g_str_equal(command, WEBKIT_EDITING_COMMAND_COPY) || g_str_equal(command, WEBKIT_EDITING_COMMAND_CUT);
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(focus), needsSelection ? kHasSelection : "true", -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            GUnique<char> command(static_cast<char*>(data));
            const auto answer =
                adoptGRef(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
            if (answer && jsc_value_to_boolean(answer.get()))
                webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command.get());
        },
        g_strdup(command));
}

void installActions(GtkApplication* application, std::function<std::shared_ptr<AppController>()> controller,
                    std::function<void()> showAbout) {
    // Lives as long as the application's actions.
    auto* shared = new ActionContext{application, std::move(controller), std::move(showAbout)};
    g_object_set_data_full(G_OBJECT(application), "vyr-action-context", shared,
                           [](gpointer data) { delete static_cast<ActionContext*>(data); });

    addAction(application, "about", shared, [](ActionContext& c) { c.showAbout(); });
    addAction(application, "hide", shared, [](ActionContext& c) { hideApplication(c.application); });
    addAction(application, "hide-others", shared, [](ActionContext&) {});
    addAction(application, "unhide-all", shared, [](ActionContext& c) { showAllWindows(c.application); });
    addAction(application, "quit", shared, [](ActionContext& c) {
        if (auto target = c.controller())
            target->terminateApplication();
    });
    addAction(application, "undo", shared,
              [](ActionContext&) { editFocusedPage(WEBKIT_EDITING_COMMAND_UNDO); });
    addAction(application, "redo", shared,
              [](ActionContext&) { editFocusedPage(WEBKIT_EDITING_COMMAND_REDO); });
    addAction(application, "cut", shared,
              [](ActionContext&) { editFocusedPage(WEBKIT_EDITING_COMMAND_CUT); });
    addAction(application, "copy", shared,
              [](ActionContext&) { editFocusedPage(WEBKIT_EDITING_COMMAND_COPY); });
    addAction(application, "paste", shared,
              [](ActionContext&) { editFocusedPage(WEBKIT_EDITING_COMMAND_PASTE); });
    addAction(application, "select-all", shared,
              [](ActionContext&) { editFocusedPage(WEBKIT_EDITING_COMMAND_SELECT_ALL); });
    addAction(application, "minimize", shared, [](ActionContext&) { minimizeWindow(); });
    addAction(application, "zoom", shared, [](ActionContext&) { zoomWindow(); });
    addAction(application, "close", shared, [](ActionContext& c) {
        if (auto target = c.controller())
            closeWindow(*target);
    });
    addAction(application, "arrange-in-front", shared,
              [](ActionContext& c) { showAllWindows(c.application); });

    // No Linux desktop hides the other applications: the item stays, insensitive.
    GAction* hideOthers = g_action_map_lookup_action(G_ACTION_MAP(application), "hide-others");
    g_simple_action_set_enabled(G_SIMPLE_ACTION(hideOthers), FALSE);
}

} // namespace vyr::app
