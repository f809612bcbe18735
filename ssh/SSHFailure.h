#pragma once

#include <exception>

namespace vyr::ssh {

// The connection code's own failures. They carry no user text: the failure-text function gives
// `timeout` its French text, and `closed` falls through to the generic description.
class SSHFailure : public std::exception {
  public:
    enum class Kind { timeout, closed };

    static SSHFailure timeout() { return SSHFailure(Kind::timeout); }
    static SSHFailure closed() { return SSHFailure(Kind::closed); }

    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override;

  private:
    explicit SSHFailure(Kind kind) : kind_(kind) {}
    Kind kind_;
};

} // namespace vyr::ssh
