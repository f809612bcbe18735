#include "platform/tasks/Tasks.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using vyr::tasks::runAllOffMain;
using vyr::tasks::runOffMain;
using vyr::tasks::Task;
using vyr::testing::runTask;

namespace {
struct ProbeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace

TEST(RunOffMain, RunsOnAWorkerAndResumesOnTheLoopThread) {
    const auto loopThread = std::this_thread::get_id();
    runTask([](std::thread::id loop) -> Task<void> {
        auto worker = co_await runOffMain([] { return std::this_thread::get_id(); });
        EXPECT_NE(worker, loop);
        EXPECT_EQ(std::this_thread::get_id(), loop);
        co_await runOffMain([] {});
        EXPECT_EQ(std::this_thread::get_id(), loop);
    }(loopThread));
}

TEST(RunOffMain, BringsTheWorkersExceptionToTheTask) {
    const auto loopThread = std::this_thread::get_id();
    runTask([](std::thread::id loop) -> Task<void> {
        try {
            co_await runOffMain([]() -> int { throw ProbeError("unreachable"); });
            ADD_FAILURE() << "no exception";
        } catch (const ProbeError& e) {
            EXPECT_STREQ(e.what(), "unreachable");
        }
        EXPECT_EQ(std::this_thread::get_id(), loop);
    }(loopThread));
}

TEST(RunAllOffMain, GivesResultsInJobOrderWhateverOrderTheyFinishIn) {
    runTask([]() -> Task<void> {
        // Job i finishes only after job i + 1: in reverse order, which only jobs running at once
        // can do (run one after another, job 0 would wait for the others in vain).
        std::vector<std::function<int()>> jobs;
        std::mutex mutex;
        std::condition_variable changed;
        int finished = 0;
        std::vector<int> finishOrder;
        for (int i = 0; i < 5; ++i)
            jobs.push_back([i, &mutex, &changed, &finished, &finishOrder] {
                std::unique_lock lock(mutex);
                changed.wait_for(lock, vyr::testing::hangGuard(std::chrono::seconds(10)),
                                 [&] { return finished == 4 - i; });
                finishOrder.push_back(i);
                ++finished;
                changed.notify_all();
                return i * 10;
            });
        auto results = co_await runAllOffMain(std::move(jobs));
        EXPECT_EQ(results, (std::vector<int>{0, 10, 20, 30, 40}));
        EXPECT_EQ(finishOrder, (std::vector<int>{4, 3, 2, 1, 0})) << "the jobs did not run at once";
    }());
}

TEST(RunAllOffMain, RunsAllJobsAtOnce) {
    runTask([]() -> Task<void> {
        // Each job waits until all have started: only concurrent jobs can finish.
        std::atomic<int> started{0};
        std::vector<std::function<bool()>> jobs;
        for (int i = 0; i < 6; ++i)
            jobs.push_back([&started] {
                ++started;
                for (int spin = 0; spin < 2000 && started.load() < 6; ++spin)
                    std::this_thread::sleep_for(1ms);
                return started.load() == 6;
            });
        auto results = co_await runAllOffMain(std::move(jobs));
        for (bool allStarted : results)
            EXPECT_TRUE(allStarted);
    }());
}

TEST(RunAllOffMain, RethrowsAfterEveryJobHasFinished) {
    runTask([]() -> Task<void> {
        auto done = std::make_shared<std::atomic<int>>(0);
        std::vector<std::function<int()>> jobs{
            [done]() -> int {
                ++*done;
                throw ProbeError("first");
            },
            [done] {
                std::this_thread::sleep_for(50ms);
                ++*done;
                return 1;
            },
        };
        EXPECT_THROW(co_await runAllOffMain(std::move(jobs)), ProbeError);
        EXPECT_EQ(done->load(), 2);
    }());
}

TEST(RunAllOffMain, NoJobsGiveNoResults) {
    runTask([]() -> Task<void> {
        auto results = co_await runAllOffMain(std::vector<std::function<int()>>{});
        EXPECT_TRUE(results.empty());
    }());
}
