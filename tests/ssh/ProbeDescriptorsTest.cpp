// Admission of probes to the process's descriptors, with a limit and counts of our choosing.

#include "ssh/ProbeDescriptors.h"
#include "platform/tasks/Spawn.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace vyr::ssh {
namespace {

using namespace std::chrono_literals;
using testing::spinUntil;

// One probe's wait: its slot once admitted, or empty when its task was cancelled first.
struct Waiting {
    bool ended = false;
    std::shared_ptr<ProbeSlot> slot;
    tasks::TaskHandle task;
};

std::unique_ptr<Waiting> startWaiting(ProbeDescriptors& descriptors) {
    auto waiting = std::make_unique<Waiting>();
    waiting->task =
        tasks::startTask([](ProbeDescriptors& descriptors, Waiting& waiting) -> tasks::Task<void> {
            waiting.slot = co_await descriptors.acquire();
            waiting.ended = true;
        }(descriptors, *waiting));
    return waiting;
}

// `count` probes that ask at once, in order.
std::vector<std::unique_ptr<Waiting>> startWaiting(ProbeDescriptors& descriptors, int count) {
    std::vector<std::unique_ptr<Waiting>> probes;
    for (int i = 0; i < count; ++i)
        probes.push_back(startWaiting(descriptors));
    return probes;
}

struct Case {
    const char* what;
    std::size_t limit;
    std::optional<std::size_t> open; // what the count finds, throughout
    std::size_t admitted;            // of 10 probes that ask at once
};

TEST(ProbeDescriptors, AdmitsWhatTheLimitLeavesBesideTheRestAndTheReserve) {
    constexpr std::size_t kRest = 30;
    const Case cases[] = {
        {"room for four", kRest + kDescriptorReserve + 4 * kDescriptorsPerProbe, kRest, 4},
        {"one short of a fifth", kRest + kDescriptorReserve + 5 * kDescriptorsPerProbe - 1, kRest, 4},
        {"room for all", 100'000, kRest, 10},
        // One always runs, so that every probe ends, even with no room at all.
        {"limit reached", kRest, kRest, 1},
        {"count impossible", 100'000, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto descriptors =
            std::make_shared<ProbeDescriptors>([&] { return c.limit; }, [&] { return c.open; });
        auto probes = startWaiting(*descriptors, 10);
        ASSERT_TRUE(
            spinUntil([&] { return descriptors->admittedCount() + descriptors->waitingCount() == 10; }));
        testing::spinFor(50ms);
        EXPECT_EQ(descriptors->admittedCount(), c.admitted);
        EXPECT_EQ(descriptors->waitingCount(), 10 - c.admitted);

        // Each end admits the next in order, until every probe has had its turn.
        std::size_t ended = 0;
        for (std::size_t turn = 0; turn < probes.size(); ++turn) {
            ASSERT_TRUE(spinUntil([&] { return probes[turn]->ended; })) << "probe " << turn;
            EXPECT_TRUE(probes[turn]->slot);
            probes[turn]->slot.reset();
            ++ended;
        }
        EXPECT_EQ(ended, probes.size());
        EXPECT_EQ(descriptors->admittedCount(), 0u);
    }
}

TEST(ProbeDescriptors, DescriptorsOpenedElsewhereWhileProbesRunHoldTheNextOnesBack) {
    constexpr std::size_t kRest = 30;
    std::size_t open = kRest;
    const std::size_t limit = kRest + kDescriptorReserve + 3 * kDescriptorsPerProbe;
    auto descriptors = std::make_shared<ProbeDescriptors>([&] { return limit; }, [&] { return open; });
    auto probes = startWaiting(*descriptors, 4);
    ASSERT_TRUE(spinUntil([&] { return probes[0]->ended && probes[1]->ended && probes[2]->ended; }));
    // The three admitted probes hold their descriptors, and a window opens beside them.
    for (int i = 0; i < 3; ++i)
        probes[i]->slot->descriptorsOpened();
    open = kRest + 3 * kDescriptorsPerProbe + 2 * kDescriptorsPerProbe;
    // The first probe closes its descriptors, then gives its place back.
    open -= kDescriptorsPerProbe;
    probes[0]->slot.reset();
    testing::spinFor(50ms);
    // The freed place went to the window, not to the fourth probe.
    EXPECT_EQ(descriptors->admittedCount(), 2u);
    EXPECT_FALSE(probes[3]->ended);
    // The window closes; the next end lets the fourth probe in.
    open = kRest + kDescriptorsPerProbe;
    probes[1]->slot.reset();
    EXPECT_TRUE(spinUntil([&] { return probes[3]->ended; }));
    EXPECT_TRUE(probes[3]->slot);
}

TEST(ProbeDescriptors, ProbesAdmittedBeforeOpeningTheirDescriptorsHideNothingOpenedElsewhere) {
    constexpr std::size_t kRest = 30;
    std::size_t open = kRest;
    const std::size_t limit = kRest + kDescriptorReserve + 3 * kDescriptorsPerProbe;
    auto descriptors = std::make_shared<ProbeDescriptors>([&] { return limit; }, [&] { return open; });
    auto probes = startWaiting(*descriptors, 4);
    ASSERT_TRUE(spinUntil([&] { return probes[0]->ended && probes[1]->ended && probes[2]->ended; }));
    // Admitted, the probes wait for a thread and have opened nothing yet; a window opens.
    open = kRest + 2 * kDescriptorsPerProbe;
    // The first probe ends without having opened anything (its name did not resolve).
    probes[0]->slot.reset();
    // The window took the freed place: the two others still have theirs to open.
    EXPECT_EQ(descriptors->admittedCount(), 2u);
    EXPECT_EQ(descriptors->waitingCount(), 1u);
    // The window closes; the next end lets the fourth probe in.
    open = kRest;
    probes[1]->slot.reset();
    EXPECT_TRUE(spinUntil([&] { return probes[3]->ended; }));
    EXPECT_TRUE(probes[3]->slot);
}

TEST(ProbeDescriptors, DescriptorsClosedElsewhereWhileProbesRunLetMoreIn) {
    constexpr std::size_t kRest = 30;
    // Something else holds descriptors when the first probe comes, and closes them soon after.
    std::size_t open = kRest + 2 * kDescriptorsPerProbe;
    const std::size_t limit = kRest + kDescriptorReserve + 4 * kDescriptorsPerProbe;
    auto descriptors = std::make_shared<ProbeDescriptors>([&] { return limit; }, [&] { return open; });
    auto probes = startWaiting(*descriptors, 4);
    ASSERT_TRUE(spinUntil([&] { return probes[0]->ended && probes[1]->ended; }));
    ASSERT_EQ(descriptors->admittedCount(), 2u);
    for (int i = 0; i < 2; ++i)
        probes[i]->slot->descriptorsOpened();
    open = kRest + 2 * kDescriptorsPerProbe;
    // The first probe closes its descriptors and ends: beside the second, two more fit now.
    open -= kDescriptorsPerProbe;
    probes[0]->slot.reset();
    EXPECT_EQ(descriptors->admittedCount(), 3u);
    EXPECT_EQ(descriptors->waitingCount(), 0u);
    EXPECT_TRUE(spinUntil([&] { return probes[2]->ended && probes[3]->ended; }));
}

TEST(ProbeDescriptors, AProbeCancelledWhileWaitingLeavesTheQueueWithoutASlot) {
    std::size_t limit = 30 + kDescriptorReserve + kDescriptorsPerProbe;
    auto descriptors =
        std::make_shared<ProbeDescriptors>([&] { return limit; }, [] { return std::size_t(30); });
    auto first = startWaiting(*descriptors);
    auto second = startWaiting(*descriptors);
    auto third = startWaiting(*descriptors);
    ASSERT_TRUE(spinUntil([&] { return first->ended && descriptors->waitingCount() == 2; }));
    second->task.cancel();
    ASSERT_TRUE(spinUntil([&] { return second->ended; }));
    EXPECT_FALSE(second->slot);
    EXPECT_EQ(descriptors->waitingCount(), 1u);
    // The place freed by the first goes to the third, which still waited.
    first->slot.reset();
    EXPECT_TRUE(spinUntil([&] { return third->ended; }));
    EXPECT_TRUE(third->slot);
    EXPECT_EQ(descriptors->admittedCount(), 1u);
}

} // namespace
} // namespace vyr::ssh
