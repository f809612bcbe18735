#include "platform/tasks/WorkerPool.h"

#include <openssl/crypto.h>

#include <system_error>

namespace vyr::tasks {

namespace {

// Much as GLib's pools keep theirs: a burst of probes ends with most of its threads.
constexpr std::size_t kKeptIdle = 4;
constexpr std::chrono::seconds kIdleLimit(15);
// After a failed thread creation, before the next try; queued jobs wait for a free worker.
constexpr std::chrono::milliseconds kRetryPause(20);

} // namespace

void runOnWorker(std::function<void()> job) {
    // Never freed: it lives as long as the process, and so do its idle workers.
    static WorkerPool& pool = *new WorkerPool(kKeptIdle, kIdleLimit);
    pool.run(std::move(job));
}

void WorkerPool::startDetached(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

WorkerPool::WorkerPool(std::size_t keptIdle, std::chrono::milliseconds idleLimit, ThreadStarter starter)
    : keptIdle(keptIdle), idleLimit(idleLimit), starter(std::move(starter)),
      starterThread([this] { startThreads(); }) {}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(mutex);
    stopping = true;
    jobQueued.notify_all();
    threadWanted.notify_all();
    lock.unlock();
    starterThread.join();
    lock.lock();
    workerEnded.wait(lock, [this] { return threads == 0; });
}

void WorkerPool::run(std::function<void()> job) {
    std::lock_guard lock(mutex);
    jobs.push_back(std::move(job));
    if (jobs.size() > idle + coming) {
        ++coming;
        ++toStart;
        threadWanted.notify_one();
    } else {
        jobQueued.notify_one();
    }
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(mutex);
    return threads;
}

std::size_t WorkerPool::idleCount() const {
    std::lock_guard lock(mutex);
    return idle;
}

void WorkerPool::startThreads() {
    std::unique_lock lock(mutex);
    for (;;) {
        threadWanted.wait(lock, [this] { return toStart > 0 || stopping; });
        // Jobs handed in during a burst may all have been taken by the workers that already run
        // before their own threads could start: those threads are no longer wanted.
        if (jobs.size() <= idle + (coming - toStart))
            forgetThreadsNotStarted();
        if (toStart == 0) {
            if (stopping)
                break;
            continue;
        }
        --toStart;
        ++threads;
        lock.unlock();
        bool started = true;
        try {
            starter([this] { work(); });
        } catch (const std::system_error&) {
            started = false;
        }
        lock.lock();
        if (!started) {
            --threads;
            ++toStart;
            if (stopping)
                break;
            threadWanted.wait_for(lock, kRetryPause, [this] { return stopping; });
        }
    }
    // Threads asked for and never started: their jobs go to the workers that exist.
    forgetThreadsNotStarted();
    jobQueued.notify_all();
}

void WorkerPool::forgetThreadsNotStarted() {
    coming -= toStart;
    toStart = 0;
}

void WorkerPool::work() {
    std::unique_lock lock(mutex);
    --coming;
    for (;;) {
        if (jobs.empty()) {
            if (stopping || idle >= keptIdle)
                break;
            ++idle;
            const bool woken =
                jobQueued.wait_for(lock, idleLimit, [this] { return !jobs.empty() || stopping; });
            --idle;
            if (!woken)
                break;
            continue;
        }
        auto job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        // OpenSSL (ours and libssh's) keeps per-thread state, such as its error queue, that it
        // frees only when the thread ends; idle workers live on, so free it after every job.
        OPENSSL_thread_stop();
        lock.lock();
    }
    --threads;
    workerEnded.notify_all();
}

} // namespace vyr::tasks
