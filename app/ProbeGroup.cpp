/*
 * Starts one task for each connection and joins them by a shared countdown: the child that brings
 * the count to zero resumes the waiting parent.
 */
#include "app/ProbeGroup.h"

#include "platform/tasks/Continuation.h"
#include "platform/tasks/Spawn.h"
#include "ssh/Probe.h"

#include <memory>
#include <optional>

namespace vyr::app {

namespace {

// What the children of one group share; touched on the loop thread only.
struct Gathering {
    std::vector<ssh::SSHState> states;
    std::size_t remaining = 0;
    std::optional<tasks::Continuation<void>> allDone;
};

tasks::Task<void> probeChild(std::size_t index, ssh::Conn conn, ssh::HostKeyStore hostKeys,
                             std::shared_ptr<Gathering> gathering) {
    const auto state = co_await ssh::probe(std::move(conn), std::move(hostKeys));
    // Stored before the countdown, because the parent moves the states out once it is resumed.
    gathering->states[index] = state;
    if (--gathering->remaining == 0)
        gathering->allDone->resume();
}

} // namespace

tasks::Task<std::vector<ssh::SSHState>> probeAll(std::vector<ssh::Conn> conns, ssh::HostKeyStore hostKeys) {
    // Without children nobody would bring the count to zero, and the wait below would not end.
    if (conns.empty())
        co_return std::vector<ssh::SSHState>{};
    auto gathering = std::make_shared<Gathering>();
    gathering->states.assign(conns.size(), ssh::SSHState::offline);
    // The full count is set before the first start: of three children, an early finisher leaves 2,
    // not 0.
    gathering->remaining = conns.size();
    co_await tasks::withContinuation<void>([&](tasks::Continuation<void> allDone) {
        gathering->allDone = allDone;
        for (std::size_t i = 0; i < conns.size(); ++i)
            tasks::startTask(probeChild(i, std::move(conns[i]), hostKeys, gathering));
    });
    auto states = std::move(gathering->states);
    gathering->allDone.reset();
    co_return states;
}

} // namespace vyr::app
