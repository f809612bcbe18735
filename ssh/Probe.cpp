#include "ssh/Probe.h"

#include "platform/tasks/OffMain.h"
#include "ssh/CloseClient.h"
#include "ssh/ConnectSSH.h"
#include "ssh/FailureText.h"
#include "ssh/ProbeDescriptors.h"
#include "ssh/WithTimeout.h"

namespace vyr::ssh {

tasks::Task<SSHState> probe(Conn conn, HostKeyStore hostKeys) {
    const std::string username = conn.useRoot ? "root" : conn.username;
    // The wait for descriptors comes before the race: a probe that waited still has its whole
    // deadline for the host, so that its state is the host's and not the crowd's.
    auto slot = co_await ProbeDescriptors::process()->acquire();
    if (!slot)
        co_return SSHState::offline;
    std::exception_ptr failure;
    try {
        // The attempt keeps the slot until its descriptors are closed, also when it outlives
        // the race.
        auto connection = co_await withTimeout<SSHConnection>(
            kTestDeadline, closeLateClient,
            [host = conn.host, username, password = conn.password, hostKeys,
             slot](const AttemptCancellation& cancellation) {
                return connectSSH(host, username, password, kTestConnectTimeout, hostKeys, cancellation,
                                  [&slot] { slot->descriptorsOpened(); });
            });
        co_await tasks::runOffMain([connection] { connection->close(); });
        co_return SSHState::online;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return isAuthenticationFailure(failure) ? SSHState::error : SSHState::offline;
}

} // namespace vyr::ssh
