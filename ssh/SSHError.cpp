#include "ssh/SSHError.h"

#include <cstring>
#include <utility>

namespace vyr::ssh {

SSHError::SSHError(Kind kind, std::string description, std::string localizedDescription, int errnoValue)
    : kind_(kind), description_(std::move(description)),
      localizedDescription_(std::move(localizedDescription)), errnoValue_(errnoValue) {}

SSHError SSHError::fromErrno(int errnoValue, const std::string& call) {
    const std::string reason = std::strerror(errnoValue);
    const std::string number = std::to_string(errnoValue);
    return SSHError(Kind::io, "IOError(errno: " + number + ", " + call + "): " + reason,
                    "Erreur d'entrée-sortie réseau (errno " + number + " : " + reason + ").", errnoValue);
}

bool SSHError::isClientError() const noexcept {
    return kind_ == Kind::passwordAuthenticationNotSupported ||
           kind_ == Kind::allAuthenticationOptionsFailed || kind_ == Kind::channelCreationFailed;
}

} // namespace vyr::ssh
