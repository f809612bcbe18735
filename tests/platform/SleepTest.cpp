#include "platform/tasks/Tasks.h"
#include "tests/platform/PostedWork.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using vyr::tasks::sleepFor;
using vyr::tasks::startTask;
using vyr::tasks::Task;
using vyr::testing::runTask;
using vyr::testing::spinUntil;

TEST(Sleep, LastsAtLeastItsDuration) {
    runTask([]() -> Task<void> {
        const auto start = std::chrono::steady_clock::now();
        co_await sleepFor(120ms);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
    }());
}

TEST(Sleep, EndsEarlyWhenItsTaskIsCancelled) {
    bool asleep = false;
    bool woke = false;
    // A minute-long sleep: the task can only finish within the limit below if cancellation ends it.
    auto handle = startTask([](bool& asleep, bool& flag) -> Task<void> {
        asleep = true;
        co_await sleepFor(60s);
        flag = true;
    }(asleep, woke));
    // A sleep that wrongly ended at once would have resumed the task before the markers ran.
    ASSERT_TRUE(spinUntil([&] { return asleep; }));
    ASSERT_TRUE(vyr::testing::runPostedWork());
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
    using Clock = std::chrono::steady_clock;
    constexpr auto shortSleep = 150ms;
    // The cancellation only tests something if it comes while the short sleep still runs; on a
    // machine too slow for that, the round is measured again.
    bool measured = false;
    for (int round = 0; round < 20 && !measured; ++round) {
        std::optional<Clock::time_point> sleptFrom, wokeAt;
        auto longOne = startTask([]() -> Task<void> { co_await sleepFor(60s); }());
        auto shortOne = startTask([](auto& from, auto& woke, auto pause) -> Task<void> {
            from = Clock::now();
            co_await sleepFor(pause);
            woke = Clock::now();
        }(sleptFrom, wokeAt, shortSleep));
        ASSERT_TRUE(spinUntil([&] { return sleptFrom.has_value(); }));
        longOne.cancel();
        const auto cancelledAt = Clock::now();
        ASSERT_TRUE(spinUntil([&] { return longOne.isFinished(); }, 5s));
        ASSERT_TRUE(spinUntil([&] { return shortOne.isFinished(); }, 5s));
        measured = cancelledAt - *sleptFrom < shortSleep;
        // Woken by the other's cancellation, it would have ended before its own time.
        EXPECT_GE(*wokeAt - *sleptFrom, shortSleep);
    }
    EXPECT_TRUE(measured) << "no cancellation came while the short sleep ran";
}
