#include "ssh/SSHFailure.h"

namespace vyr::ssh {

const char* SSHFailure::what() const noexcept {
    return kind_ == Kind::timeout ? "SSHFailure.timeout" : "SSHFailure.closed";
}

} // namespace vyr::ssh
