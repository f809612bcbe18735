#include "ssh/AttemptCancellation.h"

namespace vyr::ssh {

bool AttemptCancellation::isCancelled() const {
    std::lock_guard guard(mutex);
    return cancelled;
}

void AttemptCancellation::cancel() {
    std::lock_guard guard(mutex);
    if (cancelled)
        return;
    cancelled = true;
    if (interrupt)
        interrupt();
}

void AttemptCancellation::setDeadline(Clock::time_point when) {
    std::lock_guard guard(mutex);
    deadline_ = when;
}

std::optional<AttemptCancellation::Clock::time_point> AttemptCancellation::deadline() const {
    std::lock_guard guard(mutex);
    return deadline_;
}

AttemptCancellation::Scope::Scope(const AttemptCancellation& owner, std::function<void()> interrupt)
    : owner(owner) {
    std::lock_guard guard(owner.mutex);
    if (owner.cancelled)
        interrupt();
    else
        owner.interrupt = std::move(interrupt);
}

AttemptCancellation::Scope::~Scope() {
    std::lock_guard guard(owner.mutex);
    owner.interrupt = nullptr;
}

} // namespace vyr::ssh
