#pragma once

#include "platform/glib/GRef.h"
#include "web/Rect.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

namespace vyr::web {

class WebPage;

// What a window tells its delegate (the page) about itself.
class VyrWindowDelegate {
  public:
    virtual ~VyrWindowDelegate() = default;
    virtual void windowWillClose() = 0;
    virtual void windowDidResize() = 0;
    virtual void windowDidChangeScreen() = 0;
};

// The GtkWindow of one page. It holds its page and its delegate weakly.
class VyrWindow : public std::enable_shared_from_this<VyrWindow> {
  public:
    struct Style {
        bool titled = true;     // a title bar (without title text) with close and minimise buttons
        bool resizable = false; // resizable by its edges; titled windows also get a maximize button
    };

    static std::shared_ptr<VyrWindow> create(Style style, const std::string& title, int contentWidth,
                                             int contentHeight);
    ~VyrWindow();
    VyrWindow(const VyrWindow&) = delete;
    VyrWindow& operator=(const VyrWindow&) = delete;

    std::weak_ptr<WebPage> page;
    std::weak_ptr<VyrWindowDelegate> delegate;

    GtkWindow* gtkWindow() const { return GTK_WINDOW(window.get()); }
    void setContent(GtkWidget* content);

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
    double chromeHeight() const;
    GdkMonitor* monitor() const;

    Style style;
    GRef<GtkWidget> window;
    GRef<GtkWidget> titleBar;
    GRef<GtkWidget> bin; // holds the content
    gulong deleteHandler = 0;
    gulong configureHandler = 0;
    bool closed = false;
    int lastWidth = 0;
    int lastHeight = 0;
    GdkMonitor* lastMonitor = nullptr; // compared only, never dereferenced
};

} // namespace vyr::web
