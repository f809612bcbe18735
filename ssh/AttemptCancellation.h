#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace vyr::ssh {

// Cancellation of a blocking connection attempt, set by its race's deadline on another thread.
// The attempt checks isCancelled() between short waits, and while it blocks inside libssh it
// registers an interruption (shutting its socket down) that cancel() runs.
class AttemptCancellation {
  public:
    AttemptCancellation() = default;
    AttemptCancellation(const AttemptCancellation&) = delete;
    AttemptCancellation& operator=(const AttemptCancellation&) = delete;

    bool isCancelled() const;
    void cancel();

    // When the race will cancel the attempt, if it is raced at all. The attempt bounds its
    // library's own waits by it, so that only the race ends an attempt in time.
    using Clock = std::chrono::steady_clock;
    void setDeadline(Clock::time_point when);
    std::optional<Clock::time_point> deadline() const;

    // Runs `interrupt` on cancel() while the returned scope lives (at once if already
    // cancelled). cancel() and the end of the scope exclude each other, so `interrupt` never
    // runs after the scope has ended.
    class Scope {
      public:
        Scope(const AttemptCancellation& owner, std::function<void()> interrupt);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

      private:
        const AttemptCancellation& owner;
    };

  private:
    mutable std::mutex mutex;
    bool cancelled = false;
    std::optional<Clock::time_point> deadline_;
    mutable std::function<void()> interrupt;
};

} // namespace vyr::ssh
