#pragma once

// The longest time the default main loop went without a turn, sampled by a 1 ms timer, and how
// much of it the main thread spent running and how much waiting for a processor (which a busy
// machine explains, not the program's own work); the rest it was blocked.

#include <glib.h>

#include <chrono>
#include <cstdio>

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
        lastSched = schedTimes();
        longest_ = {};
        longestSched_ = {};
        over100 = 0;
    }
    double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
    // Within the longest gap: the main thread's time running, and waiting for a processor.
    double longestRunningMs() const { return longestSched_.running / 1e6; }
    double longestWaitingMs() const { return longestSched_.waiting / 1e6; }
    Clock::time_point longestEnded() const { return longestEnded_; }
    // How many gaps were longer than 100 ms.
    int gapsOver100Ms() const { return over100; }

  private:
    // The calling thread's time on a processor and in the run queue so far, in nanoseconds.
    struct SchedTimes {
        unsigned long long running = 0;
        unsigned long long waiting = 0;
    };
    static SchedTimes schedTimes() {
        SchedTimes times;
        if (std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
            if (std::fscanf(file, "%llu %llu", &times.running, &times.waiting) != 2)
                times = {};
            std::fclose(file);
        }
        return times;
    }

    static gboolean tick(gpointer data) {
        auto* meter = static_cast<StallMeter*>(data);
        const auto now = Clock::now();
        const auto sched = schedTimes();
        const auto gap = now - meter->last;
        if (gap > meter->longest_) {
            meter->longest_ = gap;
            meter->longestSched_ = {sched.running - meter->lastSched.running,
                                    sched.waiting - meter->lastSched.waiting};
            meter->longestEnded_ = now;
        }
        if (gap > std::chrono::milliseconds(100))
            ++meter->over100;
        meter->last = now;
        meter->lastSched = sched;
        return G_SOURCE_CONTINUE;
    }

    Clock::time_point last = Clock::now();
    SchedTimes lastSched = schedTimes();
    Clock::duration longest_{};
    SchedTimes longestSched_{};
    Clock::time_point longestEnded_ = Clock::now();
    int over100 = 0;
    guint timer;
};

} // namespace vyr::bench
