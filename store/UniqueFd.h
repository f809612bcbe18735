#pragma once

#include <unistd.h>

#include <utility>

namespace vyr::store {

// Owns a file descriptor and closes it, unless release() handed it back for a checked close.
class UniqueFd {
  public:
    explicit UniqueFd(int fd) : fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd >= 0)
            ::close(fd);
    }
    int get() const { return fd; }
    int release() { return std::exchange(fd, -1); }

  private:
    int fd;
};

} // namespace vyr::store
