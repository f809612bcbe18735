#include "ssh/ShellChannel.h"

#include "platform/tasks/Continuation.h"
#include "ssh/ShellIoThread.h"
#include "ssh/ShellLink.h"

#include <utility>

namespace vyr::ssh {

namespace {

void onIoThread(std::function<void()> job) {
    ShellIoThread::shared().post(std::move(job));
}

} // namespace

ShellChannel::~ShellChannel() {
    close();
}

tasks::Task<std::optional<std::string>> ShellChannel::nextOutput() {
    // The last chunk has been handed on by now: only then does it leave the room in transit, so
    // that the page has counted it before the I/O thread may read more in its place.
    link->taken(std::exchange(handedOut, 0));
    auto event = co_await link->output.next();
    if (event)
        handedOut = event->bytes.size();
    if (!event || event->end) {
        if (event && event->error)
            std::rethrow_exception(event->error);
        co_return std::nullopt;
    }
    co_return std::move(event->bytes);
}

tasks::Task<void> ShellChannel::write(std::string bytes) {
    co_await tasks::withContinuation<void>([link = link, &bytes](tasks::Continuation<void> done) {
        onIoThread([link, bytes = std::move(bytes), done] { link->write(bytes, done); });
    });
}

tasks::Task<void> ShellChannel::changeSize(std::int64_t cols, std::int64_t rows) {
    co_await tasks::withContinuation<void>(
        [link = link, cols = wireSize(cols), rows = wireSize(rows)](tasks::Continuation<void> done) {
            onIoThread([link, cols, rows, done] { link->changeSize(cols, rows, done); });
        });
}

void ShellChannel::pauseReading() {
    onIoThread([link = link] { link->setPaused(true); });
}

void ShellChannel::resumeReading() {
    onIoThread([link = link] { link->setPaused(false); });
}

bool ShellChannel::readingPaused() const {
    return link->readingPaused();
}

std::uint64_t ShellChannel::timesPaused() const {
    return link->timesPaused();
}

std::uint64_t ShellChannel::bytesRead() const {
    return link->bytesRead();
}

void ShellChannel::close() {
    onIoThread([link = link] { link->closeChannel(); });
}

tasks::Task<std::shared_ptr<ShellChannel>> openShell(std::shared_ptr<SSHConnection> connection,
                                                     PtyRequest request) {
    std::shared_ptr<ShellLink> link;
    connection->handOver([&](SessionParts parts) {
        link = std::make_shared<ShellLink>(std::move(parts), std::move(request));
        return link;
    });
    co_await tasks::withContinuation<void>(
        [link](tasks::Continuation<void> opened) {
            onIoThread([link, opened] {
                ShellIoThread::shared().add(link);
                link->begin(opened);
            });
        },
        [link] { onIoThread([link] { link->abandonOpening(); }); });
    co_return std::make_shared<ShellChannel>(link);
}

} // namespace vyr::ssh
