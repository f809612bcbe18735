/*
 * Drives the application the way a desktop does, with real input events and what the screen shows.
 * One registered application serves the whole process; each AppSession lends it its controller and
 * takes it back at the end, and new page windows join it through the adoptWindow hook. Input goes
 * out through XTest and comes back by way of the X server, so the helpers run the main loop until
 * its effect shows or a time has passed.
 */
#include "tests/app/DesktopSession.h"

#include "tests/support/LoopHarness.h"
#include "tests/web/FakeMouse.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>
// After gtest: X11 defines None.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <algorithm>

namespace vyr::testing {

// Made at the first call and kept for the life of the process, since it is not deleted. A failed
// registration fails the running test but still returns the application.
app::Application& registeredApplication() {
    static app::Application* application = [] {
        ensureGtk();
        auto* made = new app::Application();
        GErrorOut error;
        if (!g_application_register(G_APPLICATION(made->gtkApplication()), nullptr, error.out()))
            ADD_FAILURE() << "the application could not register: " << error.message();
        return made;
    }();
    return *application;
}

AppSession::AppSession() {
    app::Application& application = registeredApplication();
    application.controller = controller;
    GtkApplication* gtkApplication = application.gtkApplication();
    // The hook captures the raw pointer, which stays valid because the application outlives each
    // session.
    controller->adoptWindow = [gtkApplication](GtkWindow* window) {
        gtk_window_set_application(window, gtkApplication);
    };
}

AppSession::~AppSession() {
    for (GList* item = gtk_window_list_toplevels(); item; item = item->next) {
        // The About panel and alerts outlive a test otherwise.
        if (GTK_IS_DIALOG(item->data))
            gtk_widget_hide(GTK_WIDGET(item->data));
    }
    // The application outlives the session, so it must let go of its share of the controller.
    registeredApplication().controller.reset();
}

GtkApplication* AppSession::gtkApplication() const {
    return registeredApplication().gtkApplication();
}

std::shared_ptr<web::WebPage> AppSession::openShellPage(const std::string& key, const std::string& title) {
    auto page = controller->makePage(web::WebPage::Kind::shell(key), true, title, 800, 480);
    controller->shellPages[key] = page;
    page->load("shell.html");
    spinUntil([&] { return page->window().isVisible(); });
    return page;
}

bool waitUntilKey(GtkWindow* window) {
    gtk_window_present(window);
    return spinUntil([&] { return gtk_window_is_active(window); }, std::chrono::seconds(10));
}

bool isIconified(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    // A window not yet realized has no GdkWindow and counts as not iconified.
    return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
}

bool selectTerminalWord(web::WebPage& shell) {
    // 13 bytes: the 11 of the word, then carriage return and line feed.
    GUnique<char> text(g_base64_encode(reinterpret_cast<const guchar*>("bonjour-vyr\r\n"), 13));
    shell.emit("shell:data", text.get());
    // Where the word stands on the screen.
    nlohmann::json box;
    // While the row is missing or other text stands there, the script returns null, the box is no
    // object, and the loop tries again.
    if (!spinUntil([&] {
            box = evaluate(shell, R"(
                const row = document.querySelector(".xterm-rows > div");
                if (!row || !row.textContent.startsWith("bonjour-vyr")) return null;
                const r = row.getBoundingClientRect();
                return {x: r.left, y: r.top, h: r.height};)")
                      .value_or(nlohmann::json());
            return box.is_object();
        }))
        return false;
    GtkWidget* toplevel = GTK_WIDGET(shell.window().gtkWindow());
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &originX, &originY);
    int viewX = 0;
    int viewY = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(shell.webView()), toplevel, 0, 0, &viewX, &viewY);
    FakeMouse mouse;
    // The screen position is the window's origin, plus the web view's place in the window, plus
    // the row's place in the page. With an origin of 100, a view at 10 and a row at 5, x is 100 +
    // 10 + 5 + 20 = 135; the 20 pixels lead into the word, and half the row's height to its
    // middle.
    mouse.moveTo(originX + viewX + static_cast<int>(box["x"].get<double>()) + 20,
                 originY + viewY + static_cast<int>(box["y"].get<double>() + box["h"].get<double>() / 2));
    for (int click = 0; click < 2; ++click) {
        mouse.press();
        mouse.release();
    }
    // The page takes the clicks in its own time: the word is selected once the desktop's primary
    // selection holds it, which the web view sets from the terminal's selection.
    return spinUntil([] {
        GUnique<char> primary(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY)));
        return primary && std::string(primary.get()) == "bonjour-vyr";
    });
}

namespace {

Display* xDisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

} // namespace

void pressChord(std::initializer_list<guint> keys) {
    Display* display = xDisplay();
    // The order matters: a modifier listed first is already held when the next key goes down, and
    // is let go last.
    for (guint key : keys)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, 0);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, 0);
    XFlush(display);
    spinFor(std::chrono::milliseconds(150));
}

PostedMessages::PostedMessages(web::WebPage& page)
    : manager(webkit_web_view_get_user_content_manager(page.webView())),
      messages(std::make_shared<std::vector<nlohmann::json>>()) {
    // The handler owns a heap copy of the shared pointer, freed by the destroy callback when the
    // handler is disconnected. Text that is not valid JSON parses to a discarded value instead of
    // throwing, and is skipped like anything that is not an object.
    handler = g_signal_connect_data(
        manager.get(), "script-message-received::vyrSend",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            GUnique<char> text(jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0));
            auto* list = static_cast<std::shared_ptr<std::vector<nlohmann::json>>*>(data);
            auto message = nlohmann::json::parse(text ? text.get() : "null", nullptr, false);
            if (message.is_object())
                (*list)->push_back(
                    nlohmann::json{message.value("ch", ""), message.value("args", nlohmann::json())});
        }),
        new std::shared_ptr<std::vector<nlohmann::json>>(messages),
        [](gpointer data, GClosure*) {
            delete static_cast<std::shared_ptr<std::vector<nlohmann::json>>*>(data);
        },
        GConnectFlags(0));
}

PostedMessages::~PostedMessages() {
    // The held reference keeps the manager alive for this call even if the page has gone.
    g_signal_handler_disconnect(manager.get(), handler);
}

std::vector<nlohmann::json> PostedMessages::named(const std::string& name) const {
    std::vector<nlohmann::json> found;
    for (const auto& message : *messages)
        if (message[0] == name)
            found.push_back(message[1]);
    return found;
}

bool writeScreenPicture(const std::filesystem::path& file) {
    GdkScreen* screen = gdk_screen_get_default();
    GdkWindow* root = gdk_screen_get_root_window(screen);
    const int screenWidth = gdk_window_get_width(root);
    const int screenHeight = gdk_window_get_height(root);
    // Starts inside out, so that each mapped window can only widen the area, and no window at all
    // leaves right <= left, which returns false.
    int left = screenWidth;
    int top = screenHeight;
    int right = 0;
    int bottom = 0;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        GdkWindow* surface = gtk_widget_get_window(widget);
        if (!gtk_widget_get_mapped(widget) || !surface)
            continue;
        GdkRectangle extents{};
        gdk_window_get_frame_extents(surface, &extents);
        left = std::min(left, extents.x);
        top = std::min(top, extents.y);
        right = std::max(right, extents.x + extents.width);
        bottom = std::max(bottom, extents.y + extents.height);
    }
    g_list_free(toplevels);
    if (right <= left || bottom <= top)
        return false;
    // A margin of desktop around, so that the frame's edges show.
    constexpr int kMargin = 16;
    // The margin stops at the screen's edges: a window starting at x = 10 gives 10 - 16 = -6,
    // which becomes 0.
    left = std::max(0, left - kMargin);
    top = std::max(0, top - kMargin);
    right = std::min(screenWidth, right + kMargin);
    bottom = std::min(screenHeight, bottom + kMargin);
    // Everything drawn reaches the screen first.
    spinFor(std::chrono::milliseconds(400));
    gdk_display_sync(gdk_display_get_default());
    auto picture = adoptGRef(gdk_pixbuf_get_from_window(root, left, top, right - left, bottom - top));
    return picture && gdk_pixbuf_save(picture.get(), file.c_str(), "png", nullptr, nullptr);
}

} // namespace vyr::testing
