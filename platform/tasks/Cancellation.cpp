#include "platform/tasks/Cancellation.h"

#include <algorithm>

namespace vyr::tasks {

void CancellationState::cancel() {
    if (cancelled.exchange(true, std::memory_order_acq_rel))
        return;
    auto pending = std::move(callbacks);
    callbacks.clear();
    for (auto& [id, callback] : pending)
        callback();
}

CancellationState::Id CancellationState::add(std::function<void()> callback) {
    if (isCancelled())
        return 0;
    Id id = nextId++;
    callbacks.emplace_back(id, std::move(callback));
    return id;
}

void CancellationState::remove(Id id) {
    std::erase_if(callbacks, [id](const auto& entry) { return entry.first == id; });
}

void CancellationRegistration::reset() {
    if (id == 0)
        return;
    if (auto locked = state.lock())
        locked->remove(id);
    id = 0;
    state.reset();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const {
    if (!state)
        return {};
    auto id = state->add(std::move(callback));
    if (id == 0)
        return {};
    return CancellationRegistration(state, id);
}

} // namespace vyr::tasks
