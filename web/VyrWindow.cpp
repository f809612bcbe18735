#include "web/VyrWindow.h"

#include "web/ContentBin.h"
#include "web/PageBackground.h"
#include "web/ResizeEdges.h"

#include <algorithm>
#include <cmath>

namespace vyr::web {

namespace {

using WeakWindow = std::weak_ptr<VyrWindow>;

constexpr const char* kWindowKey = "vyr-window";
// GTK's own default, for a desktop that gives none.
constexpr const char* kDefaultDecorationLayout = "menu:minimize,maximize,close";
constexpr int kButtonSize = 24;
constexpr int kButtonSpacing = 6;
constexpr int kEdgeMargin = 10;

struct ButtonTarget {
    WeakWindow window;
    WindowButton button;
};

// Round, flat buttons in the page's palette, like a header bar's, wherever they stand.
void installControlsStyle() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto provider = adoptGRef(gtk_css_provider_new());
    gtk_css_provider_load_from_data(
        provider.get(),
        ".vyr-window-controls button {"
        "  min-width: 24px; min-height: 24px; padding: 0; margin: 0;"
        "  border: none; border-radius: 50%; box-shadow: none;"
        "  background: rgba(255, 255, 255, 0.06); color: #c4c4ca; }"
        ".vyr-window-controls button:hover { background: rgba(255, 255, 255, 0.14);"
        "  color: #ffffff; }"
        ".vyr-window-controls button:active,"
        ".vyr-window-controls button:checked { background: rgba(255, 255, 255, 0.22); }"
        ".vyr-window-controls button.close:hover { background: #e0443e; }"
        // Without a compositor GTK draws a solid frame with a resize
        // border outside the window's size; a window manager that does
        // not read _GTK_FRAME_EXTENTS then moves the window by that
        // border. With a compositor the shadow and its resize edges stay.
        // Either way a resizable window has edges of its own inside.
        "window.vyr-page-window.solid-csd decoration {"
        "  margin: 0; padding: 0; border: none; box-shadow: none; }",
        -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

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
    if (style.titled)
        made->buildControls();
    if (style.resizable)
        addResizeEdges(GTK_OVERLAY(made->overlay.get()), made->gtkWindow());
    made->connectSignals();
    g_object_set_data_full(G_OBJECT(made->window.get()), kWindowKey, new WeakWindow(made),
                           [](gpointer data) { delete static_cast<WeakWindow*>(data); });
    return made;
}

VyrWindow::VyrWindow(Style style, const std::string& title, int contentWidth, int contentHeight)
    : style(style), window(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    GtkWindow* w = gtkWindow();
    applyBackground(window.get(), "window");
    installControlsStyle();
    if (style.titled) {
        // Client-side decorations with a title bar that is never shown: the window keeps its
        // resize edges and shadow, and the page's header takes the title bar's place.
        GtkWidget* hiddenTitleBar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_no_show_all(hiddenTitleBar, TRUE);
        gtk_window_set_titlebar(w, hiddenTitleBar);
        gtk_style_context_add_class(gtk_widget_get_style_context(window.get()), "vyr-page-window");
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
    overlay = refSinkGRef(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(overlay.get()), bin.get());
    gtk_widget_show(bin.get());
    gtk_widget_show(overlay.get());
    gtk_container_add(GTK_CONTAINER(window.get()), overlay.get());
    lastWidth = contentWidth;
    lastHeight = contentHeight;
}

void VyrWindow::buildControls() {
    installControlsStyle();
    char* setting = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-decoration-layout", &setting, nullptr);
    GUnique<char> decorationLayout(setting);
    const ButtonLayout layout =
        buttonLayout(decorationLayout ? decorationLayout.get() : kDefaultDecorationLayout, style.resizable);
    const int top = std::max(0, (style.titleAreaHeight - kButtonSize) / 2);
    const int edge = kEdgeMargin;
    for (const bool atStart : {true, false}) {
        const auto& buttons = atStart ? layout.start : layout.end;
        const bool withMenu = layout.menuAtStart == atStart;
        if (buttons.empty() && !withMenu)
            continue;
        GtkWidget* cluster = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kButtonSpacing);
        gtk_style_context_add_class(gtk_widget_get_style_context(cluster), "vyr-window-controls");
        // The menu button stands on the inner side of the window buttons.
        if (withMenu && !atStart)
            gtk_box_pack_start(GTK_BOX(cluster), menuButtonNew(), FALSE, FALSE, 0);
        for (WindowButton button : buttons)
            gtk_box_pack_start(GTK_BOX(cluster), windowButton(button), FALSE, FALSE, 0);
        if (withMenu && atStart)
            gtk_box_pack_start(GTK_BOX(cluster), menuButtonNew(), FALSE, FALSE, 0);
        gtk_widget_set_halign(cluster, atStart ? GTK_ALIGN_START : GTK_ALIGN_END);
        gtk_widget_set_valign(cluster, GTK_ALIGN_START);
        gtk_widget_set_margin_top(cluster, top);
        if (atStart)
            gtk_widget_set_margin_start(cluster, edge);
        else
            gtk_widget_set_margin_end(cluster, edge);
        gtk_widget_show_all(cluster);
        int natural = 0;
        gtk_widget_get_preferred_width(cluster, nullptr, &natural);
        (atStart ? insets.start : insets.end) = edge + natural;
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay.get()), cluster);
    }
}

GtkWidget* VyrWindow::menuButtonNew() {
    menu = gtk_menu_button_new();
    // A menu of its own rather than a popover, which could not reach past the window's edges.
    gtk_menu_button_set_use_popover(GTK_MENU_BUTTON(menu), FALSE);
    gtk_button_set_image(GTK_BUTTON(menu),
                         gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_MENU));
    gtk_widget_set_tooltip_text(menu, "Menu");
    gtk_widget_set_can_focus(menu, FALSE);
    gtk_style_context_add_class(gtk_widget_get_style_context(menu), "titlebutton");
    return menu;
}

GtkWidget* VyrWindow::windowButton(WindowButton button) {
    struct Look {
        const char* icon;
        const char* tooltip;
        const char* styleClass;
    };
    const Look look =
        button == WindowButton::minimize   ? Look{"window-minimize-symbolic", "Réduire", "minimize"}
        : button == WindowButton::maximize ? Look{"window-maximize-symbolic", "Agrandir", "maximize"}
                                           : Look{"window-close-symbolic", "Fermer", "close"};
    GtkWidget* widget = gtk_button_new_from_icon_name(look.icon, GTK_ICON_SIZE_MENU);
    gtk_widget_set_can_focus(widget, FALSE);
    gtk_widget_set_tooltip_text(widget, look.tooltip);
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), "titlebutton");
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), look.styleClass);
    if (button == WindowButton::maximize)
        maximizeButton = widget;
    g_signal_connect_data(
        widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
            const auto* target = static_cast<ButtonTarget*>(data);
            if (auto self = target->window.lock())
                self->buttonClicked(target->button);
        }),
        new ButtonTarget{weak_from_this(), button},
        [](gpointer data, GClosure*) { delete static_cast<ButtonTarget*>(data); }, GConnectFlags(0));
    return widget;
}

void VyrWindow::buttonClicked(WindowButton button) {
    switch (button) {
    case WindowButton::minimize:
        gtk_window_iconify(gtkWindow());
        break;
    case WindowButton::maximize:
        if (auto target = delegate.lock())
            target->toggleMaximize();
        break;
    case WindowButton::close:
        close();
        break;
    }
}

void VyrWindow::setMenu(GMenuModel* model) {
    if (menu)
        gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menu), model);
}

GtkMenuButton* VyrWindow::menuButton() const {
    return menu ? GTK_MENU_BUTTON(menu) : nullptr;
}

void VyrWindow::showMaximized(bool maximized) {
    if (!maximizeButton)
        return;
    gtk_button_set_image(
        GTK_BUTTON(maximizeButton),
        gtk_image_new_from_icon_name(maximized ? "window-restore-symbolic" : "window-maximize-symbolic",
                                     GTK_ICON_SIZE_MENU));
    gtk_widget_set_tooltip_text(maximizeButton, maximized ? "Restaurer" : "Agrandir");
}

std::shared_ptr<VyrWindow> VyrWindow::of(GtkWindow* gtkWindow) {
    if (!gtkWindow)
        return nullptr;
    auto* held = static_cast<WeakWindow*>(g_object_get_data(G_OBJECT(gtkWindow), kWindowKey));
    return held ? held->lock() : nullptr;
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
    return Rect{double(x), double(y), double(width), double(height)};
}

Rect VyrWindow::frameRectForContentRect(const Rect& contentRect) const {
    // No title strip: the content fills the whole frame.
    return contentRect;
}

void VyrWindow::setFrame(const Rect& target) {
    const int x = static_cast<int>(std::lround(target.x));
    const int y = static_cast<int>(std::lround(target.y));
    const int width = std::max(1, static_cast<int>(std::lround(target.width)));
    const int height = std::max(1, static_cast<int>(std::lround(target.height)));
    if (!style.resizable)
        gtk_widget_set_size_request(bin.get(), width, height);
    gtk_window_resize(gtkWindow(), width, height);
    GdkWindow* surface = gtk_widget_get_window(window.get());
    if (!surface || !gtk_widget_get_mapped(window.get())) {
        gtk_window_move(gtkWindow(), x, y);
        return;
    }
    // Through GTK the place and the size go to the window manager as two requests, and now and
    // then GTK then sends no request at all any more: the window keeps its old size for good.
    // One request carries both. The surface is larger than the frame by the decoration's
    // margins, if any.
    const Rect current = frame();
    const int surfaceWidth = width + gdk_window_get_width(surface) - static_cast<int>(current.width);
    const int surfaceHeight = height + gdk_window_get_height(surface) - static_cast<int>(current.height);
    if (!style.resizable) {
        // Its size is held by its hints: the window manager must have the new ones first.
        GdkGeometry fixed{};
        fixed.min_width = fixed.max_width = surfaceWidth;
        fixed.min_height = fixed.max_height = surfaceHeight;
        gdk_window_set_geometry_hints(surface, &fixed, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gdk_window_move_resize(surface, x, y, surfaceWidth, surfaceHeight);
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
