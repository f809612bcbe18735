#include "ssh/ProbeDescriptors.h"

#include "platform/process/OpenDescriptors.h"
#include "platform/tasks/Continuation.h"

#include <algorithm>

namespace vyr::ssh {

struct ProbeDescriptors::Waiter {
    std::optional<tasks::Continuation<bool>> admission;
};

ProbeSlot::~ProbeSlot() {
    owner->release(opened);
}

void ProbeSlot::descriptorsOpened() {
    if (!opened.exchange(true))
        owner->opened();
}

std::shared_ptr<ProbeDescriptors> ProbeDescriptors::process() {
    // Never freed: probes of any thread share it for the life of the process.
    static auto& shared = *new std::shared_ptr<ProbeDescriptors>(
        std::make_shared<ProbeDescriptors>(openDescriptorLimit, countOpenDescriptors));
    return shared;
}

ProbeDescriptors::ProbeDescriptors(Limit limit, Count count)
    : limit(std::move(limit)), count(std::move(count)) {}

tasks::Task<std::shared_ptr<ProbeSlot>> ProbeDescriptors::acquire() {
    auto self = shared_from_this();
    auto waiter = std::make_shared<Waiter>();
    const bool admittedInTime = co_await tasks::withContinuation<bool>(
        [&](tasks::Continuation<bool> admission) {
            std::unique_lock lock(mutex);
            // Checked under the lock that releases take, so that no release slips between the
            // check and the queueing and leaves this probe waiting with nothing left to end.
            if (waiting.empty() && fits(count())) {
                ++admitted;
                lock.unlock();
                admission.resume(true);
                return;
            }
            waiter->admission = admission;
            waiting.push_back(waiter);
        },
        [this, waiter] {
            // A waiter still in the queue leaves it; one already admitted keeps its place.
            std::unique_lock lock(mutex);
            auto found = std::find(waiting.begin(), waiting.end(), waiter);
            if (found == waiting.end())
                return;
            waiting.erase(found);
            auto admission = std::move(waiter->admission);
            lock.unlock();
            admission->resume(false);
        });
    if (!admittedInTime)
        co_return nullptr;
    co_return std::make_shared<ProbeSlot>(self);
}

std::size_t ProbeDescriptors::admittedCount() const {
    std::lock_guard lock(mutex);
    return admitted;
}

std::size_t ProbeDescriptors::waitingCount() const {
    std::lock_guard lock(mutex);
    return waiting.size();
}

bool ProbeDescriptors::fits(std::optional<std::size_t> open) {
    if (admitted == 0)
        return true;
    if (!open)
        return false;
    // The rest of the program is what the count finds beside the probes' own. A probe admitted
    // and not yet opened counts twice, in its promise and in whatever it has opened so far: too
    // much rather than too little.
    const std::size_t ofProbes = std::min(*open, admittedAndOpened * kDescriptorsPerProbe);
    const std::size_t rest = *open - ofProbes;
    return rest + (admitted + 1) * kDescriptorsPerProbe + kDescriptorReserve <= limit();
}

std::list<std::shared_ptr<ProbeDescriptors::Waiter>> ProbeDescriptors::admitWaiting() {
    std::list<std::shared_ptr<Waiter>> admittedNow;
    if (waiting.empty())
        return admittedNow;
    // Admitted probes open nothing before they run: one count serves every admission here.
    const auto open = count();
    while (!waiting.empty() && fits(open)) {
        ++admitted;
        admittedNow.splice(admittedNow.end(), waiting, waiting.begin());
    }
    return admittedNow;
}

void ProbeDescriptors::opened() {
    std::lock_guard lock(mutex);
    ++admittedAndOpened;
}

void ProbeDescriptors::release(bool hadOpened) {
    std::unique_lock lock(mutex);
    --admitted;
    if (hadOpened)
        --admittedAndOpened;
    auto admittedNow = admitWaiting();
    lock.unlock();
    for (auto& waiter : admittedNow)
        waiter->admission->resume(true);
}

} // namespace vyr::ssh
