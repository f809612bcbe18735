#pragma once

// The longest time the default main loop went without a turn, sampled by a 1 ms timer, and how
// much of it the main thread spent running: the rest it waited for a processor, which a busy
// machine explains, not the program's own work.

#include <glib.h>

#include <chrono>
#include <ctime>

namespace vyr::bench {

class StallMeter {
  public:
    using Clock = std::chrono::steady_clock;

    StallMeter() : timer(g_timeout_add(1, &StallMeter::tick, this)) {}
    StallMeter(const StallMeter&) = delete;
    StallMeter& operator=(const StallMeter&) = delete;
    ~StallMeter() { g_source_remove(timer); }

    // Starts a new measure: what came before no longer counts.
    void restart() {
        last = Clock::now();
        lastRunning = runningTime();
        longest_ = {};
        longestRunning_ = {};
        over100 = 0;
    }
    double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
    // The main thread's processor time within the longest gap.
    double longestRunningMs() const { return std::chrono::duration<double, std::milli>(longestRunning_).count(); }
    Clock::time_point longestEnded() const { return longestEnded_; }
    // How many gaps were longer than 100 ms.
    int gapsOver100Ms() const { return over100; }

  private:
    static std::chrono::nanoseconds runningTime() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    static gboolean tick(gpointer data) {
        auto* meter = static_cast<StallMeter*>(data);
        const auto now = Clock::now();
        const auto running = runningTime();
        const auto gap = now - meter->last;
        if (gap > meter->longest_) {
            meter->longest_ = gap;
            meter->longestRunning_ = running - meter->lastRunning;
            meter->longestEnded_ = now;
        }
        if (gap > std::chrono::milliseconds(100))
            ++meter->over100;
        meter->last = now;
        meter->lastRunning = running;
        return G_SOURCE_CONTINUE;
    }

    Clock::time_point last = Clock::now();
    std::chrono::nanoseconds lastRunning = runningTime();
    Clock::duration longest_{};
    std::chrono::nanoseconds longestRunning_{};
    Clock::time_point longestEnded_ = Clock::now();
    int over100 = 0;
    guint timer;
};

} // namespace vyr::bench
