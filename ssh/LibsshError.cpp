#include "ssh/LibsshError.h"

#include <string>

namespace vyr::ssh {

SSHError libsshError(ssh_session session) {
    const std::string reason = ssh_get_error(session);
    return SSHError(SSHError::Kind::protocol, "SSHError.protocol: " + reason,
                    "Erreur du protocole SSH : " + reason + ".");
}

} // namespace vyr::ssh
