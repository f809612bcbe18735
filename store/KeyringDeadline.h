#pragma once

#include "platform/glib/GRef.h"

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace vyr::store {

// The time limit of one key fetch, which the worker running the fetch holds while the user
// answers the desktop's unlock prompt: the limit is for the service's own answers, and a user
// may take as long as they like. A timer of `loop` runs `expire` there once the limit has run out
// unheld; the worker may call hold() and restart() from its own thread.
class KeyringDeadline : public std::enable_shared_from_this<KeyringDeadline> {
  public:
    KeyringDeadline(GMainContext* loop, std::chrono::nanoseconds limit, std::function<void()> expire);
    KeyringDeadline(const KeyringDeadline&) = delete;
    KeyringDeadline& operator=(const KeyringDeadline&) = delete;

    // Arms the limit from now.
    void start();
    // Stops the clock; false when the limit had already run out.
    bool hold();
    // The whole limit again from now, unless it had already run out.
    void restart();

  private:
    // Called with `mutex` held.
    void arm();

    const GRef<GMainContext> loop;
    const std::chrono::nanoseconds limit;
    const std::function<void()> expire;
    std::mutex mutex;
    unsigned armed = 0; // counts the timers set; only the latest one may expire
    bool expired = false;
};

} // namespace vyr::store
