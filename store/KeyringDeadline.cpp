#include "store/KeyringDeadline.h"

#include "platform/tasks/MainLoop.h"

#include <utility>

namespace vyr::store {

KeyringDeadline::KeyringDeadline(GMainContext* loop, std::chrono::nanoseconds limit,
                                 std::function<void()> expire)
    : loop(loop), limit(limit), expire(std::move(expire)) {}

void KeyringDeadline::start() {
    std::lock_guard lock(mutex);
    arm();
}

bool KeyringDeadline::hold() {
    std::lock_guard lock(mutex);
    if (expired)
        return false;
    // The timer already set finds itself outdated and does nothing.
    ++armed;
    return true;
}

void KeyringDeadline::restart() {
    std::lock_guard lock(mutex);
    if (!expired)
        arm();
}

void KeyringDeadline::arm() {
    const unsigned timer = ++armed;
    tasks::postAfter(loop.get(), limit, [self = shared_from_this(), timer] {
        {
            std::lock_guard lock(self->mutex);
            if (self->armed != timer)
                return;
            self->expired = true;
        }
        self->expire();
    });
}

} // namespace vyr::store
