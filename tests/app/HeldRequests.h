#pragma once

// Slows a page's load on purpose, as a busy machine does: the "app" requests for one file wait
// until the test lets them through.

#include <functional>
#include <string>
#include <vector>

namespace vyr::testing {

class HeldRequests {
  public:
    // From now on, requests whose path ends with "/<fileName>" wait for release().
    explicit HeldRequests(std::string fileName);
    // Answers what is still held and lets every request through again.
    ~HeldRequests();
    HeldRequests(const HeldRequests&) = delete;
    HeldRequests& operator=(const HeldRequests&) = delete;

    // How many requests wait.
    int held() const { return static_cast<int>(waiting.size()); }
    // Answers the requests that wait; later ones for the file are answered at once.
    void release();

  private:
    std::string suffix;
    bool released = false;
    std::vector<std::function<void()>> waiting;
};

} // namespace vyr::testing
