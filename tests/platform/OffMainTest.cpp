#include "platform/tasks/Tasks.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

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
        std::vector<std::function<int()>> jobs;
        std::atomic<int> finished{0};
        std::vector<int> finishOrder(5);
        for (int i = 0; i < 5; ++i)
            jobs.push_back([i, &finished, &finishOrder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * (5 - i)));
                finishOrder[static_cast<size_t>(finished++)] = i;
                return i * 10;
            });
        auto results = co_await runAllOffMain(std::move(jobs));
        EXPECT_EQ(results, (std::vector<int>{0, 10, 20, 30, 40}));
        EXPECT_EQ(finishOrder.front(), 4) << "the jobs ran one after another, not at once";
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
