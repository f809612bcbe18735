#include "ssh/CloseClient.h"

#include "platform/tasks/OffMain.h"
#include "platform/tasks/Spawn.h"
#include "platform/tasks/WorkerPool.h"

namespace vyr::ssh {

namespace {

tasks::Task<void> closeOffMain(std::shared_ptr<SSHConnection> connection) {
    co_await tasks::runOffMain([connection] { connection->close(); });
}

} // namespace

void closeLateClient(std::shared_ptr<SSHConnection> connection) {
    tasks::runOnWorker([connection = std::move(connection)] { connection->close(); });
}

void closeClientQuietly(std::shared_ptr<SSHConnection> connection) {
    tasks::startTask(closeOffMain(std::move(connection)));
}

} // namespace vyr::ssh
