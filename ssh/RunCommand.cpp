#include "ssh/RunCommand.h"

#include "platform/tasks/OffMain.h"

namespace vyr::ssh {

tasks::Task<std::string> runCommand(std::shared_ptr<SSHConnection> connection, std::string command) {
    co_return co_await tasks::runOffMain([connection = std::move(connection), command = std::move(command)] {
        return connection->execute(command);
    });
}

} // namespace vyr::ssh
