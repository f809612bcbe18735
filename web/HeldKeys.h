#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace vyr::web {

// Keys typed into a window before its page can take them. While it holds, every key press and
// release that reaches the window, also one that the window's modal grab brings from its parent,
// is kept instead of going to the web view, whose page would drop it. release() hands the kept
// events to the window in the order they came, then lets later ones through untouched.
class HeldKeys : public std::enable_shared_from_this<HeldKeys> {
  public:
    static std::shared_ptr<HeldKeys> create(GtkWindow* window);
    ~HeldKeys();
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    void release();

  private:
    explicit HeldKeys(GtkWindow* window);
    void connect();
    void disconnect();
    bool keep(const GdkEvent* event);

    struct EventFree {
        void operator()(GdkEvent* event) const { gdk_event_free(event); }
    };

    GtkWidget* window; // the page's window, which outlives this hold
    std::vector<gulong> handlers;
    std::vector<std::unique_ptr<GdkEvent, EventFree>> kept;
    bool holding = true;
};

} // namespace vyr::web
