#include "platform/tasks/Tasks.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vyr::tasks::sleepFor;
using vyr::tasks::startTask;
using vyr::tasks::Task;
using vyr::testing::runTask;
using vyr::testing::spinFor;
using vyr::testing::spinUntil;

TEST(Sleep, LastsAtLeastItsDuration) {
    runTask([]() -> Task<void> {
        const auto start = std::chrono::steady_clock::now();
        co_await sleepFor(120ms);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
    }());
}

TEST(Sleep, EndsEarlyWhenItsTaskIsCancelled) {
    bool woke = false;
    // A minute-long sleep: the task can only finish within the limit below if cancellation ends it.
    auto handle = startTask([](bool& flag) -> Task<void> {
        co_await sleepFor(60s);
        flag = true;
    }(woke));
    spinFor(20ms);
    EXPECT_FALSE(woke);
    handle.cancel();
    EXPECT_FALSE(woke) << "cancel() must not resume the task inside the caller";
    ASSERT_TRUE(spinUntil([&] { return handle.isFinished(); }, 5s));
    EXPECT_TRUE(woke);
}

TEST(Sleep, InACancelledTaskReturnsAtOnce) {
    auto handle = startTask([]() -> Task<void> {
        co_await sleepFor(60s);
        co_await sleepFor(60s);
    }());
    handle.cancel();
    EXPECT_TRUE(spinUntil([&] { return handle.isFinished(); }, 5s));
}

TEST(Sleep, OtherTasksSleepOnWhenOneIsCancelled) {
    bool shortDone = false;
    auto longOne = startTask([]() -> Task<void> { co_await sleepFor(60s); }());
    auto shortOne = startTask([](bool& flag) -> Task<void> {
        co_await sleepFor(150ms);
        flag = true;
    }(shortDone));
    spinFor(10ms);
    longOne.cancel();
    ASSERT_TRUE(spinUntil([&] { return longOne.isFinished(); }, 5s));
    EXPECT_FALSE(shortDone);
    EXPECT_TRUE(spinUntil([&] { return shortOne.isFinished(); }, 5s));
}
