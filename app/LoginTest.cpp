/*
 * Tests a login by really connecting, then asks the server for the account name unless use root is
 * set. A normal return means the values are accepted; a refusal arrives as an exception, which
 * submitManage shows to the user.
 */
#include "app/LoginTest.h"

#include "platform/text/Text.h"
#include "ssh/CloseClient.h"
#include "ssh/ConnectSSH.h"
#include "ssh/Probe.h"
#include "ssh/SSHError.h"
#include "ssh/SSHFailure.h"
#include "ssh/WithTimeout.h"
#include "store/TransferFailure.h"

namespace vyr::app {

namespace {

constexpr const char* kWhoami = "whoami";

// The command's standard output, within kWhoamiLimit. On time-out the command keeps running
// until the caller closes the connection, which interrupts it.
tasks::Task<std::string> whoami(std::shared_ptr<ssh::SSHConnection> connection) {
    try {
        auto output = co_await ssh::withTimeout<std::string>(
            kWhoamiLimit, [](std::shared_ptr<std::string>) {},
            [connection](const ssh::AttemptCancellation&) {
                return std::make_shared<std::string>(connection->execute(kWhoami));
            });
        co_return *output;
    } catch (const ssh::SSHFailure& failure) {
        // Other SSH failures pass through unchanged; a time-out alone goes on to the error below.
        if (failure.kind() != ssh::SSHFailure::Kind::timeout)
            throw;
    }
    throw ssh::SSHError(ssh::SSHError::Kind::commandFailed, "CommandFailed(noAnswer)",
                        std::string("La commande « ") + kWhoami + " » n'a pas répondu à temps.");
}

} // namespace

tasks::Task<void> testLogin(ManageForm form, ssh::HostKeyStore hostKeys) {
    auto connection = co_await ssh::withTimeout<ssh::SSHConnection>(
        ssh::kTestDeadline, ssh::closeLateClient,
        [host = form.host, login = form.loginName(), password = form.password,
         hostKeys](const ssh::AttemptCancellation& cancellation) {
            return ssh::connectSSH(host, login, password, ssh::kTestConnectTimeout, hostKeys, cancellation);
        });
    // With use root set, a successful login is the whole test.
    if (form.useRoot) {
        ssh::closeClientQuietly(connection);
        co_return;
    }

    std::string output;
    try {
        output = co_await whoami(connection);
    } catch (...) {
        // Closed before rethrowing, which also interrupts a command that timed out.
        ssh::closeClientQuietly(connection);
        throw;
    }
    ssh::closeClientQuietly(connection);
    // Trimming removes the line end, so "root\n" is refused while "rooted" passes.
    if (text::trimmed(text::decodeUtf8Lossy(output)) == "root")
        throw store::TransferFailure("L'utilisateur est root mais « Utiliser root » n'est pas coché");
}

} // namespace vyr::app
