#include "platform/tasks/WorkerPool.h"
#include "tests/support/HangGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using vyr::tasks::WorkerPool;

namespace {

// Only keeps a failing test from hanging: nothing here is expected to take more than moments.
const auto kHang = vyr::testing::hangGuard(10s);

// Starts threads as the pool asks, noting which thread asked, and holds each start after the
// first `passing` back while `hold` is set.
class GatedStarter {
  public:
    explicit GatedStarter(std::size_t passing = 0) : passing(passing) {}
    WorkerPool::ThreadStarter starter() {
        return [this](std::function<void()> body) {
            std::unique_lock lock(mutex);
            askedBy.push_back(std::this_thread::get_id());
            changed.notify_all();
            changed.wait(lock, [this] { return !hold || askedBy.size() <= passing; });
            lock.unlock();
            WorkerPool::startDetached(std::move(body));
        };
    }
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }
    bool waitForAsks(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kHang, [&] { return askedBy.size() >= count; });
    }
    std::vector<std::thread::id> asks() {
        std::lock_guard lock(mutex);
        return askedBy;
    }

  private:
    const std::size_t passing;
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = true;
    std::vector<std::thread::id> askedBy;
};

bool waitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kHang;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(WorkerPool, HandingInAJobNeverWaitsForAThreadToStart) {
    GatedStarter gate;
    WorkerPool pool(4, 60s, gate.starter());
    std::promise<void> ran;

    // The caller stands for the main loop: it must come back while the new thread is held back.
    auto handedIn = std::async(std::launch::async, [&] {
        pool.run([&] { ran.set_value(); });
        return std::this_thread::get_id();
    });
    const bool returned = handedIn.wait_for(kHang) == std::future_status::ready;
    gate.release();
    ASSERT_TRUE(returned) << "run() waited for the thread's start";
    ASSERT_TRUE(gate.waitForAsks(1));
    EXPECT_NE(gate.asks()[0], handedIn.get()) << "the caller started the thread itself";
    EXPECT_EQ(ran.get_future().wait_for(kHang), std::future_status::ready);
}

TEST(WorkerPool, EveryJobGetsAThreadAtOnce) {
    WorkerPool pool(4, 60s);
    constexpr int kJobs = 50;
    std::mutex mutex;
    std::condition_variable allThere;
    int started = 0;
    std::atomic<int> metTheOthers{0};
    for (int i = 0; i < kJobs; ++i)
        pool.run([&] {
            std::unique_lock lock(mutex);
            ++started;
            allThere.notify_all();
            // Each job blocks until every job has started: only threads of their own get there.
            if (allThere.wait_for(lock, kHang, [&] { return started == kJobs; }))
                ++metTheOthers;
        });
    ASSERT_TRUE(waitUntil([&] { return metTheOthers == kJobs; })) << metTheOthers << " of " << kJobs;
    // Of the burst's threads, only the kept idle ones stay.
    EXPECT_TRUE(waitUntil([&] { return pool.threadCount() == 4; })) << pool.threadCount();
    EXPECT_EQ(pool.idleCount(), 4u);
}

TEST(WorkerPool, ThreadsAskedForDuringABurstThatTheRunningWorkersFinishedAreNotStarted) {
    // The first start goes through; every later one waits until the test lets it, as thread
    // creation does on a busy machine.
    GatedStarter gate(1);
    std::atomic<int> ran{0};
    constexpr int kJobs = 100;
    {
        WorkerPool pool(4, 60s, gate.starter());
        for (int i = 0; i < kJobs; ++i)
            pool.run([&] { ++ran; });
        // The one worker that started runs the whole burst while the second start is held.
        const bool burstRan = waitUntil([&] { return ran == kJobs; });
        gate.release();
        ASSERT_TRUE(burstRan) << ran << " of " << kJobs;
        // Ending the pool waits for its starter, which would start every thread still asked for.
    }
    // The first worker and the one held back while the burst ran, if the starter got to it before
    // the first worker had taken every job: none for jobs already done.
    EXPECT_LE(gate.asks().size(), 2u);
}

std::thread::id runAndWait(WorkerPool& pool) {
    std::promise<std::thread::id> done;
    pool.run([&] { done.set_value(std::this_thread::get_id()); });
    auto future = done.get_future();
    EXPECT_EQ(future.wait_for(kHang), std::future_status::ready);
    return future.get();
}

TEST(WorkerPool, AnIdleWorkerTakesTheNextJob) {
    WorkerPool pool(4, 60s);
    std::vector<std::thread::id> ranOn;
    for (int i = 0; i < 3; ++i) {
        ranOn.push_back(runAndWait(pool));
        ASSERT_TRUE(waitUntil([&] { return pool.idleCount() == 1; }));
    }
    EXPECT_EQ(ranOn[0], ranOn[1]);
    EXPECT_EQ(ranOn[1], ranOn[2]);
    EXPECT_EQ(pool.threadCount(), 1u);
}

TEST(WorkerPool, AWorkerEndsAfterItsIdleLimit) {
    WorkerPool pool(4, 50ms);
    runAndWait(pool);
    EXPECT_TRUE(waitUntil([&] { return pool.threadCount() == 0; }));
    // A job after that gets a new thread.
    runAndWait(pool);
}

TEST(WorkerPool, AThreadThatCannotStartIsTriedAgain) {
    std::atomic<int> attempts{0};
    WorkerPool pool(4, 60s, [&](std::function<void()> body) {
        if (++attempts < 3)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        WorkerPool::startDetached(std::move(body));
    });
    std::promise<void> ran;
    pool.run([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(attempts, 3);
}

TEST(WorkerPool, EndingThePoolRunsTheQueuedJobsFirst) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(4, 60s);
        for (int i = 0; i < 20; ++i)
            pool.run([&] {
                std::this_thread::sleep_for(5ms);
                ++ran;
            });
    }
    EXPECT_EQ(ran, 20);
}

} // namespace
