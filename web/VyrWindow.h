#pragma once

#include "platform/glib/GRef.h"
#include "web/Rect.h"
#include "web/WindowControls.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vyr::web {

class WebPage;

// What a window tells its delegate (the page) about itself.
class VyrWindowDelegate {
  public:
    virtual ~VyrWindowDelegate() = default;
    virtual void windowWillClose() = 0;
    virtual void windowDidResize() = 0;
    virtual void windowDidChangeScreen() = 0;
    // The window's maximise button: maximise to the visible frame or restore; gives the new state.
    virtual bool toggleMaximize() = 0;
};

// The GtkWindow of one page. It holds its page and its delegate weakly.
//
// A titled window has no title strip: it is decorated client-side (resize edges and shadow) with
// an empty, hidden title bar, and its page's own header is its title area. The window buttons and
// the menu button float over that header, at the sides that the desktop's button layout gives
// them; the page leaves them room (WebPage tells it how much). A resizable window also has resize
// edges inside its content, for desktops where GTK's own are left out.
class VyrWindow : public std::enable_shared_from_this<VyrWindow> {
  public:
    struct Style {
        bool titled = true;      // close and minimise buttons and a menu button over the page's header
        bool resizable = false;  // resizable by its edges; titled windows also get a maximize button
        int titleAreaHeight = 0; // the height of the page's header, where the buttons are centred
    };

    // Room that the buttons take at each side of the title area, in pixels.
    struct TitleAreaInsets {
        int start = 0;
        int end = 0;
        bool operator==(const TitleAreaInsets&) const = default;
    };

    static std::shared_ptr<VyrWindow> create(Style style, const std::string& title, int contentWidth,
                                             int contentHeight);
    ~VyrWindow();
    VyrWindow(const VyrWindow&) = delete;
    VyrWindow& operator=(const VyrWindow&) = delete;

    std::weak_ptr<WebPage> page;
    std::weak_ptr<VyrWindowDelegate> delegate;

    // The VyrWindow of a GtkWindow, when it is one and still exists.
    static std::shared_ptr<VyrWindow> of(GtkWindow* window);

    GtkWindow* gtkWindow() const { return GTK_WINDOW(window.get()); }
    void setContent(GtkWidget* content);

    const Style& windowStyle() const { return style; }
    TitleAreaInsets titleAreaInsets() const { return insets; }
    bool hasMaximizeButton() const { return maximizeButton != nullptr; }
    // The menu that the title area's menu button opens (titled windows only).
    void setMenu(GMenuModel* menu);
    GtkMenuButton* menuButton() const;
    // The maximise button shows "restore" while the window is maximized.
    void showMaximized(bool maximized);

    // The window's frame (title bar included) in screen coordinates, and its setters. Frame
    // changes reach the screen when the display server has applied them.
    Rect frame() const;
    void setFrame(const Rect& target);
    void setFrameOrigin(double x, double y);
    // The frame whose content area is `content`'s size, placed at `content`'s origin.
    Rect frameRectForContentRect(const Rect& content) const;

    // The work area of the monitor the window is on, else of the primary (or first) monitor;
    // none without any monitor.
    std::optional<Rect> visibleFrame() const;

    // Centres the window in its visible frame.
    void center();
    // Shows the window, raises it and gives it the focus.
    void makeKeyAndOrderFront();
    bool isVisible() const;
    // Closes the window: the delegate hears windowWillClose once, and the window is hidden, not
    // destroyed.
    void close();

  private:
    VyrWindow(Style style, const std::string& title, int contentWidth, int contentHeight);
    void connectSignals();
    void configured();
    void buildControls();
    GtkWidget* menuButtonNew();
    GtkWidget* windowButton(WindowButton button);
    void buttonClicked(WindowButton button);
    GdkMonitor* monitor() const;

    Style style;
    GRef<GtkWidget> window;
    GRef<GtkWidget> overlay;             // the content, with the buttons over it
    GRef<GtkWidget> bin;                 // holds the content
    GtkWidget* menu = nullptr;           // owned by the overlay
    GtkWidget* maximizeButton = nullptr; // owned by the overlay
    TitleAreaInsets insets;
    gulong deleteHandler = 0;
    gulong configureHandler = 0;
    bool closed = false;
    int lastWidth = 0;
    int lastHeight = 0;
    GdkMonitor* lastMonitor = nullptr; // compared only, never dereferenced
};

} // namespace vyr::web
