#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vyr::ssh {

class ShellLink;

// The one thread that owns every live shell connection. It polls all their sockets, reads
// their channels, and runs the jobs that other threads post to it (writes, window changes,
// closes). It starts on first use and is never shut down. A session handed to it is used by
// this thread alone, always in non-blocking mode, so no shell can hold up another.
class ShellIoThread {
  public:
    static constexpr const char* kThreadName = "vyr-shell-io";

    static ShellIoThread& shared();

    ShellIoThread(const ShellIoThread&) = delete;
    ShellIoThread& operator=(const ShellIoThread&) = delete;

    // Runs `job` on the I/O thread, in the order posted. Any thread.
    void post(std::function<void()> job);
    bool isCurrent() const;

    // I/O thread only: polls `link` from now on, until it is closed.
    void add(std::shared_ptr<ShellLink> link);

  private:
    ShellIoThread();
    void run();
    void runJobs();
    void wait();

    int wakeFd = -1;
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;        // guarded by mutex
    std::vector<std::shared_ptr<ShellLink>> links; // I/O thread only
    std::thread::id threadId;
};

} // namespace vyr::ssh
