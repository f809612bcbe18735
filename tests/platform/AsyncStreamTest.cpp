#include "platform/tasks/Tasks.h"
#include "tests/platform/PostedWork.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using vyr::tasks::AsyncStream;
using vyr::tasks::sleepFor;
using vyr::tasks::startTask;
using vyr::tasks::Task;
using vyr::testing::runTask;
using vyr::testing::spinFor;
using vyr::testing::spinUntil;

TEST(AsyncStream, DeliversEveryEventInOrderFromAnotherThreadThenEnds) {
    static constexpr int count = 20000;
    runTask([]() -> Task<void> {
        AsyncStream<int> stream;
        std::thread producer([stream] {
            for (int i = 0; i < count; ++i) {
                stream.yield(i);
                if (i % 1000 == 0)
                    std::this_thread::sleep_for(1ms);
            }
            stream.finish();
        });
        int expected = 0;
        while (auto event = co_await stream.next()) {
            if (*event != expected) {
                ADD_FAILURE() << "got " << *event << ", expected " << expected;
                break;
            }
            ++expected;
        }
        EXPECT_EQ(expected, count);
        EXPECT_FALSE(co_await stream.next()) << "an ended stream stays ended";
        producer.join();
    }());
}

TEST(AsyncStream, FinishLetsTheConsumerDrainWhatWasYielded) {
    runTask([]() -> Task<void> {
        AsyncStream<std::string> stream;
        stream.yield("a");
        stream.yield("b");
        stream.finish();
        stream.yield("after finish");
        EXPECT_EQ(co_await stream.next(), "a");
        EXPECT_EQ(co_await stream.next(), "b");
        EXPECT_EQ(co_await stream.next(), std::nullopt);
    }());
}

TEST(AsyncStream, FinishWakesAWaitingConsumer) {
    AsyncStream<int> stream;
    bool ended = false;
    auto handle = startTask([](AsyncStream<int> s, bool& flag) -> Task<void> {
        flag = !(co_await s.next()).has_value();
    }(stream, ended));
    // The task starts, and would end on an empty stream, before the markers have run.
    ASSERT_TRUE(vyr::testing::runPostedWork());
    EXPECT_FALSE(handle.isFinished());
    stream.finish();
    ASSERT_TRUE(spinUntil([&] { return handle.isFinished(); }, 2s));
    EXPECT_TRUE(ended);
}

TEST(AsyncStream, YieldNeverBlocksWithoutAConsumer) {
    AsyncStream<std::vector<char>> stream;
    for (int i = 0; i < 1000; ++i)
        stream.yield(std::vector<char>(1024, 'x'));
    runTask([](AsyncStream<std::vector<char>> s) -> Task<void> {
        int received = 0;
        s.finish();
        while (co_await s.next())
            ++received;
        EXPECT_EQ(received, 1000);
    }(stream));
}

TEST(AsyncStream, CancelledConsumerSeesTheEnd) {
    AsyncStream<int> stream;
    std::vector<std::optional<int>> seen;
    auto handle = startTask([](AsyncStream<int> s, std::vector<std::optional<int>>& out) -> Task<void> {
        out.push_back(co_await s.next());
        out.push_back(co_await s.next());
        out.push_back(co_await s.next());
    }(stream, seen));
    stream.yield(1);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 1; }));
    spinFor(10ms);
    handle.cancel();
    ASSERT_TRUE(spinUntil([&] { return handle.isFinished(); }, 2s));
    stream.yield(2);
    EXPECT_EQ(seen, (std::vector<std::optional<int>>{1, std::nullopt, std::nullopt}));
}

TEST(AsyncStream, EventsYieldedWhileTheConsumerWorksAreKept) {
    runTask([]() -> Task<void> {
        AsyncStream<int> stream;
        stream.yield(1);
        auto first = co_await stream.next();
        stream.yield(2);
        co_await sleepFor(5ms);
        stream.yield(3);
        stream.finish();
        std::vector<int> got{*first};
        while (auto e = co_await stream.next())
            got.push_back(*e);
        EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
    }());
}
