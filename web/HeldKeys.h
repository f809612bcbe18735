#pragma once

#include "web/TypedKeys.h"

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <vector>

namespace vyr::web {

// Keys typed into a window before its page can take them. While it holds, every key press and
// release that reaches the window, also one that the window's modal grab brings from its parent,
// is kept instead of going to the web view, whose page would drop it. release() hands the kept
// events to the window in the order they came, then lets later ones through untouched.
// Keys typed before the window existed went to another page; when that page is to hand them on,
// waitForEarlierKeys() makes release() wait for takeEarlierKeys(), which puts them first.
class HeldKeys : public std::enable_shared_from_this<HeldKeys> {
  public:
    // How long the earlier keys are awaited at most: a page that never hands them on must not
    // keep the window's own keys for ever.
    static constexpr auto kLongestWaitForEarlierKeys = std::chrono::seconds(10);

    static std::shared_ptr<HeldKeys> create(GtkWindow* window);
    ~HeldKeys();
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    void release();
    void waitForEarlierKeys();
    void takeEarlierKeys(std::vector<KeyEvent> earlier);

  private:
    explicit HeldKeys(GtkWindow* window);
    void connect();
    void disconnect();
    bool keep(const GdkEvent* event);
    void stopWaiting();
    void deliverIfDue();

    GtkWidget* window; // the page's window, which outlives this hold
    std::vector<gulong> handlers;
    std::vector<KeyEvent> kept;
    bool holding = true;
    bool pageReady = false;
    int earlierAwaited = 0;      // batches of earlier keys still to come, each before the window's own
    std::size_t earlierKept = 0; // of `kept`, how many came from earlier batches
    guint earlierDeadline = 0;
};

} // namespace vyr::web
