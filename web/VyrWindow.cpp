#include "web/VyrWindow.h"

#include "web/ContentBin.h"
#include "web/PageBackground.h"

#include <algorithm>
#include <cmath>

namespace vyr::web {

namespace {

using WeakWindow = std::weak_ptr<VyrWindow>;

void freeWeakWindow(gpointer data, GClosure*) {
    delete static_cast<WeakWindow*>(data);
}

std::shared_ptr<VyrWindow> lockWindow(gpointer data) {
    return static_cast<WeakWindow*>(data)->lock();
}

void applyBackground(GtkWidget* widget, const char* selector) {
    const GdkRGBA& c = pageBackgroundColor();
    GUnique<char> css(g_strdup_printf("%s { background: rgb(%d,%d,%d); border: none; box-shadow: none; }",
                                      selector, static_cast<int>(std::lround(c.red * 255)),
                                      static_cast<int>(std::lround(c.green * 255)),
                                      static_cast<int>(std::lround(c.blue * 255))));
    auto provider = adoptGRef(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.get(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace

std::shared_ptr<VyrWindow> VyrWindow::create(Style style, const std::string& title, int contentWidth,
                                             int contentHeight) {
    std::shared_ptr<VyrWindow> made(new VyrWindow(style, title, contentWidth, contentHeight));
    made->connectSignals();
    return made;
}

VyrWindow::VyrWindow(Style style, const std::string& title, int contentWidth, int contentHeight)
    : style(style), window(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    GtkWindow* w = gtkWindow();
    applyBackground(window.get(), "window");
    if (style.titled) {
        // An empty title bar in the page's colour: the pages draw their own title area.
        titleBar = refSinkGRef(gtk_header_bar_new());
        gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(titleBar.get()), TRUE);
        gtk_header_bar_set_custom_title(GTK_HEADER_BAR(titleBar.get()), gtk_label_new(""));
        gtk_header_bar_set_decoration_layout(
            GTK_HEADER_BAR(titleBar.get()), style.resizable ? ":minimize,maximize,close" : ":minimize,close");
        applyBackground(titleBar.get(), "headerbar");
        gtk_widget_show_all(titleBar.get());
        gtk_window_set_titlebar(w, titleBar.get());
    } else {
        gtk_window_set_decorated(w, FALSE);
    }
    gtk_window_set_title(w, title.c_str());
    // A window that the user cannot resize takes its content's size request as its size.
    gtk_window_set_resizable(w, style.resizable ? TRUE : FALSE);
    gtk_window_set_default_size(w, contentWidth, contentHeight);
    bin = refSinkGRef(contentBinNew());
    if (!style.resizable)
        gtk_widget_set_size_request(bin.get(), contentWidth, contentHeight);
    gtk_widget_show(bin.get());
    gtk_container_add(GTK_CONTAINER(window.get()), bin.get());
    lastWidth = contentWidth;
    lastHeight = contentHeight;
}

VyrWindow::~VyrWindow() {
    // Disconnect handlers to avoid callbacks invoked during destruction.
    for (gulong id : {deleteHandler, configureHandler}) {
        if (id)
            g_signal_handler_disconnect(window.get(), id);
    }
    gtk_widget_destroy(window.get());
}

void VyrWindow::connectSignals() {
    deleteHandler = g_signal_connect_data(window.get(), "delete-event",
                                          G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                                              if (auto self = lockWindow(data))
                                                  self->close();
                                              return TRUE; // hidden by close(), never destroyed here
                                          }),
                                          new WeakWindow(weak_from_this()), freeWeakWindow, GConnectFlags(0));
    configureHandler = g_signal_connect_data(
        window.get(), "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            if (auto self = lockWindow(data))
                self->configured();
            return FALSE;
        }),
        new WeakWindow(weak_from_this()), freeWeakWindow, GConnectFlags(0));
}

void VyrWindow::configured() {
    int width = 0;
    int height = 0;
    gtk_window_get_size(gtkWindow(), &width, &height);
    GdkMonitor* now = monitor();
    const bool resized = width != lastWidth || height != lastHeight;
    const bool movedScreen = lastMonitor && now && now != lastMonitor;
    lastWidth = width;
    lastHeight = height;
    lastMonitor = now;
    auto target = delegate.lock();
    if (!target)
        return;
    if (resized)
        target->windowDidResize();
    if (movedScreen)
        target->windowDidChangeScreen();
}

void VyrWindow::setContent(GtkWidget* widget) {
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(bin.get())))
        gtk_container_remove(GTK_CONTAINER(bin.get()), old);
    gtk_container_add(GTK_CONTAINER(bin.get()), widget);
}

Rect VyrWindow::frame() const {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_position(gtkWindow(), &x, &y);
    gtk_window_get_size(gtkWindow(), &width, &height);
    return Rect{double(x), double(y), double(width), double(height) + chromeHeight()};
}

double VyrWindow::chromeHeight() const {
    if (!titleBar || !gtk_widget_get_visible(titleBar.get()))
        return 0;
    const int allocated = gtk_widget_get_allocated_height(titleBar.get());
    if (allocated > 1)
        return allocated;
    int natural = 0;
    gtk_widget_get_preferred_height(titleBar.get(), nullptr, &natural);
    return natural;
}

Rect VyrWindow::frameRectForContentRect(const Rect& contentRect) const {
    return Rect{contentRect.x, contentRect.y, contentRect.width, contentRect.height + chromeHeight()};
}

void VyrWindow::setFrame(const Rect& target) {
    const int width = std::max(1, static_cast<int>(std::lround(target.width)));
    // GTK sizes a window without the title bar it draws itself.
    const int height = std::max(1, static_cast<int>(std::lround(target.height - chromeHeight())));
    gtk_window_move(gtkWindow(), static_cast<int>(std::lround(target.x)),
                    static_cast<int>(std::lround(target.y)));
    if (!style.resizable)
        gtk_widget_set_size_request(bin.get(), width, height);
    gtk_window_resize(gtkWindow(), width, height);
}

void VyrWindow::setFrameOrigin(double x, double y) {
    gtk_window_move(gtkWindow(), static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

GdkMonitor* VyrWindow::monitor() const {
    GdkDisplay* display = gtk_widget_get_display(window.get());
    if (!display || gdk_display_get_n_monitors(display) == 0)
        return nullptr;
    if (GdkWindow* surface = gtk_widget_get_window(window.get()))
        return gdk_display_get_monitor_at_window(display, surface);
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display))
        return primary;
    return gdk_display_get_monitor(display, 0);
}

std::optional<Rect> VyrWindow::visibleFrame() const {
    GdkMonitor* screen = monitor();
    if (!screen)
        return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(screen, &area);
    return Rect{double(area.x), double(area.y), double(area.width), double(area.height)};
}

void VyrWindow::center() {
    if (!gtk_widget_get_mapped(window.get())) {
        // Its size is known only once shown: let GTK centre it then.
        gtk_window_set_position(gtkWindow(), GTK_WIN_POS_CENTER);
        return;
    }
    const auto visible = visibleFrame();
    if (!visible)
        return;
    const Rect current = frame();
    setFrameOrigin(visible->x + std::floor((visible->width - current.width) / 2),
                   visible->y + std::floor((visible->height - current.height) / 2));
}

void VyrWindow::makeKeyAndOrderFront() {
    closed = false;
    gtk_widget_show_all(window.get());
    gtk_window_present(gtkWindow());
}

bool VyrWindow::isVisible() const {
    return gtk_widget_get_visible(window.get());
}

void VyrWindow::close() {
    if (closed)
        return;
    closed = true;
    if (auto target = delegate.lock())
        target->windowWillClose();
    gtk_widget_hide(window.get());
}

} // namespace vyr::web
