// The keep-alive and the reconnection loop of a shell session.

#include "platform/tasks/Sleep.h"
#include "ssh/ReconnectBanners.h"
#include "ssh/ShellSession.h"

namespace vyr::ssh {

void ShellSession::startKeepAlive() {
    keepAliveTask.cancel();
    keepAliveTask = tasks::startTask(keepAlive(weak_from_this(), timings.keepAlivePeriod));
}

tasks::Task<void> ShellSession::keepAlive(std::weak_ptr<ShellSession> weak, std::chrono::nanoseconds period) {
    const auto cancellation = co_await tasks::currentCancellation();
    while (!cancellation.isCancelled()) {
        co_await tasks::sleepFor(period);
        if (cancellation.isCancelled())
            co_return;
        std::shared_ptr<ShellChannel> live;
        std::int64_t sendCols = 0, sendRows = 0;
        {
            auto session = weak.lock();
            if (!session)
                co_return;
            if (!session->connected || !session->writer)
                continue;
            live = session->writer;
            sendCols = session->cols;
            sendRows = session->rows;
        }
        try {
            co_await live->changeSize(sendCols, sendRows);
        } catch (...) {
            // A connection whose keep-alive fails is noticed when its terminal ends.
        }
    }
}

void ShellSession::scheduleReconnect() {
    if (reconnecting || closing)
        return;
    reconnecting = true;
    lifecycleTask = tasks::startTask(reconnection(weak_from_this()));
}

tasks::Task<void> ShellSession::reconnection(std::weak_ptr<ShellSession> weak) {
    if (auto session = weak.lock())
        co_await session->reconnectLoop();
}

tasks::Task<void> ShellSession::reconnectLoop() {
    const auto cancellation = co_await tasks::currentCancellation();
    for (;;) {
        if (reconnectAttempts >= kReconnectAttemptLimit || closing) {
            if (!closing)
                emit(failureBanner());
            reconnectAttempts = 0;
            reconnecting = false;
            co_return;
        }
        const std::int64_t attempt = ++reconnectAttempts;
        emit(waitingBanner(kReconnectPauseStepSeconds * attempt, attempt));
        co_await tasks::sleepFor(timings.reconnectPauseStep * attempt);
        if (closing || cancellation.isCancelled()) {
            reconnecting = false;
            co_return;
        }
        teardown();
        bool succeeded = false;
        try {
            co_await connectOnce();
            succeeded = true;
        } catch (...) {
            // No error of an attempt is shown: the banners say it all.
        }
        if (succeeded) {
            emit(successBanner());
            reconnecting = false;
            co_return;
        }
        teardown();
    }
}

} // namespace vyr::ssh
