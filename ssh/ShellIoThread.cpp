#include "ssh/ShellIoThread.h"

#include "ssh/ShellLink.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace vyr::ssh {

ShellIoThread& ShellIoThread::shared() {
    // Never destroyed: connections may still be closed through it while the process exits.
    static ShellIoThread* instance = new ShellIoThread();
    return *instance;
}

ShellIoThread::ShellIoThread() {
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        throw std::runtime_error("shell I/O thread: eventfd failed");
    std::thread thread([this] { run(); });
    threadId = thread.get_id();
    thread.detach();
}

void ShellIoThread::post(std::function<void()> job) {
    {
        std::lock_guard guard(mutex);
        jobs.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
}

bool ShellIoThread::isCurrent() const {
    return std::this_thread::get_id() == threadId;
}

void ShellIoThread::add(std::shared_ptr<ShellLink> link) {
    links.push_back(std::move(link));
}

void ShellIoThread::runJobs() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard guard(mutex);
        batch.swap(jobs);
    }
    for (auto& job : batch)
        job();
}

void ShellIoThread::wait() {
    std::vector<pollfd> entries{{wakeFd, POLLIN, 0}};
    std::vector<ShellLink*> polled;
    for (const auto& link : links) {
        const auto events = link->pollEvents();
        if (!events)
            continue;
        entries.push_back({link->descriptor(), *events, 0});
        polled.push_back(link.get());
    }
    if (::poll(entries.data(), entries.size(), -1) < 0 && errno != EINTR)
        return;
    if (entries[0].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] auto read = ::read(wakeFd, &count, sizeof count);
    }
    for (std::size_t i = 0; i < polled.size(); ++i)
        polled[i]->noteReadiness(entries[i + 1].revents);
}

void ShellIoThread::run() {
    pthread_setname_np(pthread_self(), kThreadName);
    for (;;) {
        runJobs();
        for (const auto& link : links)
            link->service();
        std::erase_if(links, [](const auto& link) { return link->isClosed(); });
        wait();
    }
}

} // namespace vyr::ssh
