#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vyr::tasks {

// Runs `job` on a worker thread of one process-wide pool. Every job gets a thread at once:
// blocking jobs (connection attempts, key derivation) never wait for each other. The caller only
// queues the job: it never waits for a thread to be created.
void runOnWorker(std::function<void()> job);

// A pool with no limit on its threads, which a thread of its own starts: creating a thread can
// take milliseconds on a busy machine (and blocks while other threads map memory), and whoever
// hands in a job, usually the main loop, must not wait for that. At most `keptIdle` workers wait
// for new jobs, each for `idleLimit`; a worker that finds no job beyond those ends at once. A
// thread is started only while a queued job still waits for one.
class WorkerPool {
  public:
    // Starts a thread that runs `body`; throws std::system_error when it cannot.
    using ThreadStarter = std::function<void(std::function<void()> body)>;
    static void startDetached(std::function<void()> body);

    WorkerPool(std::size_t keptIdle, std::chrono::milliseconds idleLimit,
               ThreadStarter starter = startDetached);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Runs the jobs still queued, then waits until every worker has ended.
    ~WorkerPool();

    void run(std::function<void()> job);
    // Workers alive now, busy or idle; and those of them waiting for a job.
    std::size_t threadCount() const;
    std::size_t idleCount() const;

  private:
    void startThreads();
    // Called with `mutex` held.
    void forgetThreadsNotStarted();
    void work();

    const std::size_t keptIdle;
    const std::chrono::milliseconds idleLimit;
    const ThreadStarter starter;
    mutable std::mutex mutex;
    std::condition_variable jobQueued;    // idle workers wait here
    std::condition_variable threadWanted; // the starting thread waits here
    std::condition_variable workerEnded;
    std::deque<std::function<void()>> jobs;
    std::size_t idle = 0;    // workers waiting for a job
    std::size_t coming = 0;  // threads asked for that have not yet taken a job
    std::size_t toStart = 0; // of those, the ones not yet started
    std::size_t threads = 0; // workers started and not yet ended
    bool stopping = false;
    std::thread starterThread;
};

} // namespace vyr::tasks
