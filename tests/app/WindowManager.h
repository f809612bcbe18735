#pragma once

#include <sys/types.h>

namespace vyr::testing {

// A window manager (openbox) on the test display for as long as it lives, so that windows can
// be minimised and restored as on a desktop. Does nothing when one runs already.
class WindowManager {
  public:
    WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager();

    bool running() const;

  private:
    pid_t pid = -1;
};

} // namespace vyr::testing
