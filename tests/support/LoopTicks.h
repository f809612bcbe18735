#pragma once

// Proof that the default main loop keeps turning: a timer that counts its ticks while a condition
// holds. A loop held by blocking work gives no tick at all for as long as it is held.

#include <glib.h>

#include <chrono>
#include <functional>

namespace vyr::testing {

class LoopTicks {
  public:
    LoopTicks(std::chrono::milliseconds interval, std::function<bool()> counting)
        : counting(std::move(counting)),
          source(g_timeout_add(static_cast<guint>(interval.count()), &LoopTicks::tick, this)) {}
    ~LoopTicks() { g_source_remove(source); }
    LoopTicks(const LoopTicks&) = delete;
    LoopTicks& operator=(const LoopTicks&) = delete;

    int count() const { return ticks; }

  private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<LoopTicks*>(data);
        if (self->counting())
            ++self->ticks;
        return G_SOURCE_CONTINUE;
    }

    std::function<bool()> counting;
    int ticks = 0;
    guint source;
};

} // namespace vyr::testing
