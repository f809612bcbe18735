#include "ssh/LibsshError.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace vyr::ssh {

namespace {

// libssh keeps the errno of a failed socket call only in its error text, which ends with the
// errno's strerror() text ("Socket error: Connection reset by peer").
int socketErrnoIn(const std::string& reason) {
    for (int errnoValue : {ECONNRESET, EPIPE, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, ECONNREFUSED}) {
        const std::string suffix = std::string(": ") + std::strerror(errnoValue);
        if (reason.size() > suffix.size() &&
            reason.compare(reason.size() - suffix.size(), suffix.size(), suffix) == 0)
            return errnoValue;
    }
    return 0;
}

} // namespace

SSHError libsshTimeout(const std::string& reason) {
    return SSHError(SSHError::Kind::connectTimeout, "SSHError.connectTimeout: " + reason,
                    "Délai de connexion dépassé.");
}

SSHError libsshError(ssh_session session) {
    const std::string reason = ssh_get_error(session);
    // ssh_connect() says "Timeout connecting to <host>" when its wait runs out.
    if (reason.starts_with("Timeout connecting"))
        return libsshTimeout(reason);
    if (int errnoValue = socketErrnoIn(reason))
        return SSHError::fromErrno(errnoValue, "libssh socket");
    return SSHError(SSHError::Kind::protocol, "SSHError.protocol: " + reason,
                    "Erreur du protocole SSH : " + reason + ".");
}

} // namespace vyr::ssh
