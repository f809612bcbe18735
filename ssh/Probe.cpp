#include "ssh/Probe.h"

#include "platform/tasks/OffMain.h"
#include "ssh/CloseClient.h"
#include "ssh/ConnectSSH.h"
#include "ssh/FailureText.h"
#include "ssh/WithTimeout.h"

namespace vyr::ssh {

tasks::Task<SSHState> probe(Conn conn, HostKeyStore hostKeys) {
    const std::string username = conn.useRoot ? "root" : conn.username;
    std::exception_ptr failure;
    try {
        auto connection = co_await withTimeout<SSHConnection>(
            kTestDeadline, closeLateClient,
            [host = conn.host, username, password = conn.password,
             hostKeys](const AttemptCancellation& cancellation) {
                return connectSSH(host, username, password, kTestConnectTimeout, hostKeys, cancellation);
            });
        co_await tasks::runOffMain([connection] { connection->close(); });
        co_return SSHState::online;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return isAuthenticationFailure(failure) ? SSHState::error : SSHState::offline;
}

} // namespace vyr::ssh
