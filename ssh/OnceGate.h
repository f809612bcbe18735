#pragma once

#include <mutex>

namespace vyr::ssh {

// Settles one race exactly once: the first party to fire it owns the result. The lock guards
// only the test and the setting of `fired`; whatever the winner does next runs outside it.
class OnceGate {
  public:
    // True for the one caller that turned `fired` from false to true.
    bool fire() {
        std::lock_guard guard(lock);
        if (fired)
            return false;
        fired = true;
        return true;
    }

  private:
    std::mutex lock;
    bool fired = false;
};

} // namespace vyr::ssh
