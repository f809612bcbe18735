#include "platform/glib/GRef.h"
#include "platform/tasks/Tasks.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;
using vyr::tasks::currentCancellation;
using vyr::tasks::sleepFor;
using vyr::tasks::startTask;
using vyr::tasks::Task;
using vyr::testing::runTask;
using vyr::testing::spinUntil;

namespace {

Task<int> answer() {
    co_return 42;
}

Task<std::string> nested(int depth) {
    if (depth == 0)
        co_return std::string("bottom");
    auto below = co_await nested(depth - 1);
    co_return below + "<" + std::to_string(depth);
}

Task<int> failing() {
    co_await sleepFor(1ms);
    throw std::runtime_error("boom");
}

// Counts live instances to catch a frame (and what it owns) destroyed twice or never.
struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    Counted(const Counted&) { ++alive; }
    ~Counted() { --alive; }
};

Task<void> holdsCounted(Counted c) {
    (void)c;
    co_await sleepFor(1ms);
}

} // namespace

TEST(Task, GivesValuesThroughNestedAwaits) {
    runTask([]() -> Task<void> {
        EXPECT_EQ(co_await answer(), 42);
        EXPECT_EQ(co_await nested(3), "bottom<1<2<3");
    }());
}

TEST(Task, RethrowsTheChildExceptionAtTheAwait) {
    runTask([]() -> Task<void> { EXPECT_THROW(co_await failing(), std::runtime_error); }());
}

TEST(StartTask, BeginsOnALaterLoopIterationNotInline) {
    bool ran = false;
    auto handle = startTask([](bool& flag) -> Task<void> {
        flag = true;
        co_return;
    }(ran));
    EXPECT_FALSE(ran);
    ASSERT_TRUE(spinUntil([&] { return handle.isFinished(); }));
    EXPECT_TRUE(ran);
}

TEST(StartTask, KeepsTheEscapedExceptionInTheHandle) {
    auto handle = startTask([]() -> Task<void> { co_await failing(); }());
    ASSERT_TRUE(spinUntil([&] { return handle.isFinished(); }));
    ASSERT_TRUE(handle.error());
    EXPECT_THROW(std::rethrow_exception(handle.error()), std::runtime_error);
}

TEST(StartTask, CancelledTaskStopsAndDoesNotKeepRunning) {
    int ticks = 0;
    auto handle = startTask([](int& count) -> Task<void> {
        auto token = co_await currentCancellation();
        while (!token.isCancelled()) {
            co_await sleepFor(5ms);
            ++count;
        }
    }(ticks));
    ASSERT_TRUE(spinUntil([&] { return ticks >= 3; }));
    handle.cancel();
    ASSERT_TRUE(spinUntil([&] { return handle.isFinished(); }, 2s));
    const int atEnd = ticks;
    // A timer of 50 ms set now runs after every 5 ms sleep of a task that kept running.
    auto marked = std::make_shared<bool>(false);
    const auto loop = vyr::adoptGRef(vyr::tasks::refCurrentLoop());
    vyr::tasks::postAfter(loop.get(), 50ms, [marked] { *marked = true; });
    ASSERT_TRUE(spinUntil([&] { return *marked; }));
    EXPECT_EQ(ticks, atEnd);
    EXPECT_TRUE(handle.isCancelled());
}

TEST(StartTask, CancellationBeforeTheFirstStepIsSeenByTheTask) {
    bool sawCancelled = false;
    auto handle = startTask(
        [](bool& saw) -> Task<void> { saw = (co_await currentCancellation()).isCancelled(); }(sawCancelled));
    handle.cancel();
    ASSERT_TRUE(spinUntil([&] { return handle.isFinished(); }));
    EXPECT_TRUE(sawCancelled);
}

TEST(StartTask, CancellationReachesNestedAwaits) {
    bool asleep = false;
    bool innerSaw = false;
    auto inner = [](bool& asleep, bool& saw) -> Task<void> {
        asleep = true;
        co_await sleepFor(60s);
        saw = (co_await currentCancellation()).isCancelled();
    };
    auto handle = startTask([](auto make, bool& asleep, bool& saw) -> Task<void> {
        co_await make(asleep, saw);
    }(inner, asleep, innerSaw));
    // Cancelled while the nested sleep runs, not before the task has started.
    ASSERT_TRUE(spinUntil([&] { return asleep; }));
    handle.cancel();
    ASSERT_TRUE(spinUntil([&] { return handle.isFinished(); }, 5s));
    EXPECT_TRUE(innerSaw);
}

TEST(StartTask, FramesAreFreedExactlyOnce) {
    ASSERT_EQ(Counted::alive, 0);
    {
        std::vector<vyr::tasks::TaskHandle> handles;
        for (int i = 0; i < 50; ++i)
            handles.push_back(startTask(holdsCounted(Counted{})));
        EXPECT_EQ(Counted::alive, 50);
        ASSERT_TRUE(spinUntil([&] {
            return std::all_of(handles.begin(), handles.end(), [](auto& h) { return h.isFinished(); });
        }));
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(Task, TemporariesOfAnAwaitExpressionAreDestroyedOnce) {
    // Some compilers release a temporary of a co_await expression twice; this catches one that does.
    struct Holder {
        std::shared_ptr<int> value;
    };
    runTask([]() -> Task<void> {
        auto shared = std::make_shared<int>(5);
        auto read = [](Holder h) -> Task<int> { co_return *h.value; };
        EXPECT_EQ(co_await read(Holder{shared}), 5);
        EXPECT_EQ(shared.use_count(), 1);
        co_await vyr::tasks::runOffMain([shared] { return *shared; });
        EXPECT_EQ(shared.use_count(), 1);
    }());
}
