#pragma once

#include <functional>

namespace vyr::tasks {

// Runs `job` on a worker thread of one process-wide pool. Every job gets a thread at once:
// blocking jobs (connection attempts, key derivation) never wait for each other.
void runOnWorker(std::function<void()> job);

} // namespace vyr::tasks
