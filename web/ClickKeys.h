#pragma once

#include "web/HeldKeys.h"

#include <gtk/gtk.h>

#include <chrono>
#include <memory>

namespace vyr::web {

// WebKit queues a view's pointer events apart from its keys, so keys typed at once after a click
// can reach the page before the click does, and go to the page when they were meant for what the
// click opens. From a primary press in the view until the page says it has handled the click,
// the window's keys are kept; then they go to the view, in order, behind the click.
class ClickKeys : public std::enable_shared_from_this<ClickKeys> {
  public:
    // A press that starts a window move, or lands where the page handles nothing, may never be
    // handled as a click: the keys go on after this at the latest.
    static constexpr auto kLongestClick = std::chrono::seconds(5);

    static std::shared_ptr<ClickKeys> create(GtkWindow* window, GtkWidget* view);
    ~ClickKeys();
    ClickKeys(const ClickKeys&) = delete;
    ClickKeys& operator=(const ClickKeys&) = delete;

    // The page has run the click's handlers: the keys kept go to the view.
    void clickHandled();

  private:
    ClickKeys(GtkWindow* window, GtkWidget* view) : window(window), view(view) {}
    void pressed();
    void stopDeadline();

    GtkWindow* window; // both outlive this
    GtkWidget* view;
    gulong pressHandler = 0;
    std::shared_ptr<HeldKeys> hold;
    guint deadline = 0;
};

} // namespace vyr::web
