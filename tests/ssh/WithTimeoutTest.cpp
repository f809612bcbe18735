// The deadline race with fake attempts: no network, only threads and the loop.

#include "ssh/WithTimeout.h"
#include "platform/tasks/Spawn.h"
#include "ssh/SSHError.h"
#include "tests/ssh/SshTestSupport.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

namespace vyr::ssh {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// Atomic because attempts run, and create their objects, on a thread other than the one where the
// test checks the counts.
std::atomic<int> liveConnections{0};
std::atomic<int> liveErrors{0};

// Counts its instances, so a test sees whether a late connection is disposed of.
struct FakeConnection {
    FakeConnection() { ++liveConnections; }
    ~FakeConnection() { --liveConnections; }
    std::atomic<bool> closed{false};
};

// An error whose copies are counted, so a test sees a dropped error really go away.
struct CountedError : std::runtime_error {
    CountedError() : std::runtime_error("late failure") { ++liveErrors; }
    // Throwing and catching may copy an exception. Without this count a copy would be subtracted
    // by its destructor but never added, and zero would no longer mean that all of them are gone.
    CountedError(const CountedError& other) : std::runtime_error(other) { ++liveErrors; }
    ~CountedError() override { --liveErrors; }
};

// Sets no limit of its own: the attempt's thread stays here until its race cancels it, and notices
// that within about 5 ms.
void waitForCancellation(const AttemptCancellation& cancellation) {
    while (!cancellation.isCancelled())
        std::this_thread::sleep_for(5ms);
}

class WithTimeoutTest : public ::testing::Test {
  protected:
    // The counters are shared by the whole process. An object surviving from an earlier test would
    // take its counter to -1 when destroyed, so tests that leave something behind wait for it to
    // go before they end.
    void SetUp() override {
        liveConnections = 0;
        liveErrors = 0;
    }

    std::atomic<int> lateCalls{0};
    // Marks the connection and lets its reference go on return. It captures the fixture, so no
    // race may call a copy of it once the test has ended.
    LateHandler<FakeConnection> onLate = [this](std::shared_ptr<FakeConnection> connection) {
        connection->closed = true;
        ++lateCalls;
    };
};

TEST_F(WithTimeoutTest, AttemptThatSucceedsFirstGivesItsConnectionOnTheCallersThread) {
    // The outer pointer shares one slot between the attempt's thread and the test; the inner one
    // is the connection. Comparing it with the result shows that the race returns the very same
    // object.
    auto made = std::make_shared<std::shared_ptr<FakeConnection>>();
    std::shared_ptr<FakeConnection> got;
    std::thread::id resumedOn;
    runTask([](auto made, auto& got, auto& resumedOn, auto onLate) -> tasks::Task<void> {
        // The attempt needs 50 ms of a 1 s deadline, so it wins clearly.
        got = co_await withTimeout<FakeConnection>(1.0, onLate, [made](const AttemptCancellation&) {
            std::this_thread::sleep_for(50ms);
            *made = std::make_shared<FakeConnection>();
            return *made;
        });
        resumedOn = std::this_thread::get_id();
    }(made, got, resumedOn, onLate));

    EXPECT_EQ(got, *made);
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
    // The deadline wakes later, finds the race settled and does nothing. A timer of the same
    // length set now is due after it, so it runs once the deadline has.
    auto deadlinePassed = std::make_shared<bool>(false);
    const auto loop = adoptGRef(tasks::refCurrentLoop());
    // The timer holds its own reference to the flag, so it can still write to it if the test has
    // given up waiting.
    tasks::postAfter(loop.get(), 1s, [deadlinePassed] { *deadlinePassed = true; });
    ASSERT_TRUE(testing::spinUntil([&] { return *deadlinePassed; }));
    EXPECT_EQ(lateCalls, 0);
    EXPECT_FALSE(got->closed);
}

TEST_F(WithTimeoutTest, ImmediateFailureIsPassedThroughUnchanged) {
    std::exception_ptr failure;
    runTask([](auto& failure, auto onLate) -> tasks::Task<void> {
        try {
            co_await withTimeout<FakeConnection>(
                30.0, onLate, [](const AttemptCancellation&) -> std::shared_ptr<FakeConnection> {
                    // Thrown at once against a 30 s deadline, so a time-out cannot be what the
                    // caller sees.
                    throw SSHError::fromErrno(ECONNREFUSED, "connect");
                });
        } catch (...) {
            // Carried out of the coroutine so that the checks below see exactly what the caller of
            // the race would catch, both its type and its errno.
            failure = std::current_exception();
        }
    }(failure, onLate));

    try {
        std::rethrow_exception(failure);
    } catch (const SSHError& error) {
        EXPECT_EQ(error.kind(), SSHError::Kind::io);
        EXPECT_EQ(error.errnoValue(), ECONNREFUSED);
    } catch (...) {
        ADD_FAILURE() << "the race did not pass the attempt's error through";
    }
}

TEST_F(WithTimeoutTest, DeadlineFirstGivesTimeoutOnceAndHandsTheLateConnectionToOnLate) {
    std::atomic<bool> sawCancellation{false};
    int timeouts = 0;
    bool gotConnection = false;
    // Every copy of the handler holds the token: once the race has let go of them all, it can
    // call the handler no more.
    auto token = std::make_shared<int>();
    LateHandler<FakeConnection> countedOnLate = [this, token](std::shared_ptr<FakeConnection> connection) {
        onLate(std::move(connection));
    };
    // The handler is moved in, not copied: a copy kept by the test would hold the token too and
    // keep its count above 1.
    runTask([](auto& sawCancellation, auto& timeouts, auto& gotConnection, auto onLate) -> tasks::Task<void> {
        try {
            co_await withTimeout<FakeConnection>(0.2, onLate,
                                                 [&sawCancellation](const AttemptCancellation& c) {
                                                     waitForCancellation(c);
                                                     sawCancellation = true;
                                                     // Puts the connection clearly after the deadline:
                                                     // cancellation comes at about 0.2 s, the connection
                                                     // at about 0.3 s, when the caller already has its
                                                     // time-out.
                                                     std::this_thread::sleep_for(100ms);
                                                     return std::make_shared<FakeConnection>();
                                                 });
            gotConnection = true;
        } catch (const SSHFailure& failure) {
            if (failure.kind() == SSHFailure::Kind::timeout)
                ++timeouts;
        }
    }(sawCancellation, timeouts, gotConnection, std::move(countedOnLate)));

    EXPECT_EQ(timeouts, 1);
    EXPECT_FALSE(gotConnection);
    // runTask() returns with the time-out while the attempt is still sleeping, so the late call
    // has to be waited for. The attempt sets sawCancellation before it makes the connection, so
    // the flag is settled once this call has come.
    ASSERT_TRUE(test::waitUntil([&] { return lateCalls == 1; }, 5s));
    EXPECT_TRUE(sawCancellation);
    // onLate had the only reference: the connection is gone.
    EXPECT_TRUE(test::waitUntil([] { return liveConnections == 0; }, 5s));
    // A count of 1 leaves only the local token. Checking lateCalls again after that rules out a
    // second call, which the first check could have missed.
    ASSERT_TRUE(test::waitUntil([&] { return token.use_count() == 1; }, 5s));
    EXPECT_EQ(lateCalls, 1);
}

TEST_F(WithTimeoutTest, ErrorAfterTheDeadlineLeavesNoTrace) {
    std::atomic<bool> attemptEnded{false};
    bool timedOut = false;
    runTask([](auto& attemptEnded, auto& timedOut, auto onLate) -> tasks::Task<void> {
        try {
            co_await withTimeout<FakeConnection>(
                0.2, onLate,
                [&attemptEnded](const AttemptCancellation& c) -> std::shared_ptr<FakeConnection> {
                    waitForCancellation(c);
                    attemptEnded = true;
                    throw CountedError();
                });
        } catch (const SSHFailure& failure) {
            // Any other kind of failure leaves this false and fails the test.
            timedOut = failure.kind() == SSHFailure::Kind::timeout;
        }
    }(attemptEnded, timedOut, onLate));

    EXPECT_TRUE(timedOut);
    // The attempt's thread writes to this local variable, so the test has to stay until that has
    // happened.
    ASSERT_TRUE(test::waitUntil([&] { return attemptEnded.load(); }, 5s));
    EXPECT_TRUE(test::waitUntil([] { return liveErrors == 0; }, 5s));
    EXPECT_EQ(lateCalls, 0);
}

TEST_F(WithTimeoutTest, CallersCancellationDoesNotReachTheRace) {
    std::atomic<bool> attemptStarted{false};
    std::atomic<bool> callerCancelled{false};
    std::atomic<bool> attemptCancelled{false};
    std::shared_ptr<FakeConnection> got;
    // The attempt looks at its cancellation only after the caller's task has been cancelled.
    auto handle = tasks::startTask([](auto& started, auto& callerCancelled, auto& attemptCancelled, auto& got,
                                      auto onLate) -> tasks::Task<void> {
        got = co_await withTimeout<FakeConnection>(
            5.0, onLate, [&started, &callerCancelled, &attemptCancelled](const AttemptCancellation& c) {
                started = true;
                while (!callerCancelled)
                    std::this_thread::sleep_for(1ms);
                // Would read true if the race passed the caller's cancellation on to its attempt.
                attemptCancelled = c.isCancelled();
                return std::make_shared<FakeConnection>();
            });
    }(attemptStarted, callerCancelled, attemptCancelled, got, onLate));
    // Kept in a variable and asserted only after callerCancelled is set: returning earlier would
    // leave the attempt looping on a flag that no longer exists.
    const bool started = test::waitUntil([&] { return attemptStarted.load(); }, 5s);
    handle.cancel();
    // Set after cancel(), because it releases the attempt to read its cancellation.
    callerCancelled = true;
    ASSERT_TRUE(started);

    ASSERT_TRUE(test::waitUntil([&] { return handle.isFinished(); }, 5s));
    // The cancelled task still ends normally and with its connection: waiting for the race is not
    // cut short, and the connection does not count as late.
    EXPECT_FALSE(handle.error());
    ASSERT_TRUE(got);
    EXPECT_FALSE(attemptCancelled);
    EXPECT_EQ(lateCalls, 0);
}

} // namespace
} // namespace vyr::ssh
