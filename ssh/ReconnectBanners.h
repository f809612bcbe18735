#pragma once

#include <cstdint>
#include <string>

namespace vyr::ssh {

// The coloured lines a shell session writes into its terminal while it reconnects.

constexpr std::int64_t kReconnectAttemptLimit = 5;
constexpr std::int64_t kReconnectPauseStepSeconds = 3;

// Yellow, before attempt `attempt`, which waits `pauseSeconds` first.
std::string waitingBanner(std::int64_t pauseSeconds, std::int64_t attempt);
// Green, after a successful attempt.
std::string successBanner();
// Red, after the last attempt of a loop has failed.
std::string failureBanner();

} // namespace vyr::ssh
