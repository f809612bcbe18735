#pragma once

#include <chrono>

namespace vyr::ssh {

// The timings of a shell session. The program always uses these defaults; tests pass shorter
// ones so that reconnections do not take minutes.
struct ShellTimings {
    std::chrono::nanoseconds keepAlivePeriod = std::chrono::seconds(15);
    // The pause before reconnection attempt n is n times this.
    std::chrono::nanoseconds reconnectPauseStep = std::chrono::seconds(3);
    std::chrono::nanoseconds initialRetryPause = std::chrono::seconds(2);
    double connectTimeout = 10.0;
    double deadline = 11.5;
};

} // namespace vyr::ssh
