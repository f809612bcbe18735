#pragma once

#include <unistd.h>

#include <utility>

namespace vyr {

// Owns a file descriptor and closes it once, unless release() hands it back (for a close whose
// failure the caller checks).
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd; }
    explicit operator bool() const noexcept { return fd >= 0; }
    int release() noexcept { return std::exchange(fd, -1); }
    void reset() noexcept {
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    }

  private:
    int fd = -1;
};

} // namespace vyr
