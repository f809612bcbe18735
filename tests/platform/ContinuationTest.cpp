#include "platform/tasks/Tasks.h"
#include "tests/platform/PostedWork.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace std::chrono_literals;
using vyr::tasks::BrokenContinuation;
using vyr::tasks::Continuation;
using vyr::tasks::startTask;
using vyr::tasks::Task;
using vyr::tasks::withContinuation;
using vyr::testing::runPostedWork;
using vyr::testing::runTask;
using vyr::testing::spinUntil;

TEST(Continuation, ResumedFromAnotherThreadResumesOnTheLoopThread) {
    const auto loopThread = std::this_thread::get_id();
    std::thread worker;
    runTask([](std::thread::id expected, std::thread& resumer) -> Task<void> {
        int value = co_await withContinuation<int>(
            [&resumer](Continuation<int> c) { resumer = std::thread([c] { c.resume(7); }); });
        EXPECT_EQ(value, 7);
        EXPECT_EQ(std::this_thread::get_id(), expected);
    }(loopThread, worker));
    worker.join();
}

TEST(Continuation, ResumedTwiceResumesTheTaskOnceWithTheFirstValue) {
    int resumptions = 0;
    std::optional<bool> secondAccepted;
    std::optional<int> received;
    auto handle =
        startTask([](int& count, std::optional<bool>& second, std::optional<int>& got) -> Task<void> {
            got = co_await withContinuation<int>([&second](Continuation<int> c) {
                EXPECT_TRUE(c.resume(1));
                second = c.resume(2);
            });
            ++count;
        }(resumptions, secondAccepted, received));
    ASSERT_TRUE(spinUntil([&] { return handle.isFinished(); }));
    // Both resumes were made before this marker is posted: a second resumption would be posted
    // before it and run first.
    ASSERT_TRUE(runPostedWork());
    EXPECT_EQ(resumptions, 1);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(secondAccepted, false);
}

TEST(Continuation, RacingResumersFromManyThreadsResumeOnce) {
    int resumptions = 0;
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    auto handle =
        startTask([](int& count, std::atomic<int>& wins, std::vector<std::thread>& resumers) -> Task<void> {
            co_await withContinuation<void>([&](Continuation<void> c) {
                for (int i = 0; i < 8; ++i)
                    resumers.emplace_back([c, &wins] {
                        if (c.resume())
                            ++wins;
                    });
            });
            ++count;
        }(resumptions, accepted, threads));
    ASSERT_TRUE(spinUntil([&] { return handle.isFinished(); }));
    for (auto& t : threads)
        t.join();
    // Every resumer has ended: a second resumption would have been posted before this marker.
    ASSERT_TRUE(runPostedWork());
    EXPECT_EQ(resumptions, 1);
    EXPECT_EQ(accepted.load(), 1);
}

TEST(Continuation, DroppedWithoutResumeEndsTheWaitWithAnError) {
    runTask([]() -> Task<void> {
        EXPECT_THROW(co_await withContinuation<int>([](Continuation<int>) {}), BrokenContinuation);
    }());
}

TEST(Continuation, CarriesAnErrorToTheTask) {
    runTask([]() -> Task<void> {
        EXPECT_THROW(co_await withContinuation<void>([](Continuation<void> c) {
                         std::thread([c] {
                             c.resumeThrowing(std::make_exception_ptr(std::out_of_range("x")));
                         }).detach();
                     }),
                     std::out_of_range);
    }());
}

TEST(Continuation, CancelHandlerEndsTheWaitEarly) {
    std::optional<Continuation<int>> kept;
    std::optional<int> received;
    auto handle =
        startTask([](std::optional<Continuation<int>>& keep, std::optional<int>& got) -> Task<void> {
            got = co_await withContinuation<int>([&keep](Continuation<int> c) { keep = c; },
                                                 [&keep] { keep->resume(-1); });
        }(kept, received));
    // The task waits once it has handed out its continuation; a resumption without a resume
    // would be posted from there, before the marker.
    ASSERT_TRUE(spinUntil([&] { return kept.has_value(); }));
    ASSERT_TRUE(runPostedWork());
    EXPECT_FALSE(received);
    handle.cancel();
    ASSERT_TRUE(spinUntil([&] { return handle.isFinished(); }, 2s));
    EXPECT_EQ(received, -1);
    EXPECT_FALSE(kept->resume(5));
}
