#pragma once

// Another SSH host for tests, on a loopback address of its own (127.0.0.2, ...) and port 22:
// each TCP connection it accepts waits a while, then is either relayed to the test server on
// 127.0.0.1:22 or closed. So probes of several hosts can finish in an order of the test's choice.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vyr::testing {

class SlowHost {
  public:
    enum class Then { relay, close };

    SlowHost(std::string address, std::chrono::milliseconds delay, Then then);
    SlowHost(const SlowHost&) = delete;
    SlowHost& operator=(const SlowHost&) = delete;
    ~SlowHost();

    // Applies to connections accepted from now on.
    void behave(std::chrono::milliseconds delay, Then then);
    int accepted() const { return acceptedCount.load(); }

  private:
    void acceptLoop();
    void serve(int client, std::chrono::milliseconds delay, Then then);

    int listener = -1;
    int stopEvent = -1; // readable once the host is stopping
    std::atomic<int> acceptedCount{0};
    std::mutex mutex;
    std::chrono::milliseconds delay;
    Then then;
    std::thread acceptThread;
    std::vector<std::thread> workers; // touched by the accept thread only, joined after it
};

} // namespace vyr::testing
