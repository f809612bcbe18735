#include "web/ShellOutputFlow.h"

#include <algorithm>

namespace vyr::web {

bool ShellOutputFlow::sent(std::size_t bytes) {
    unacknowledged += bytes;
    return update();
}

bool ShellOutputFlow::acknowledged(std::uint64_t bytes) {
    unacknowledged -= static_cast<std::size_t>(std::min<std::uint64_t>(bytes, unacknowledged));
    return update();
}

bool ShellOutputFlow::forget() {
    unacknowledged = 0;
    return update();
}

bool ShellOutputFlow::update() {
    const bool before = held;
    if (!held && unacknowledged > highWater)
        held = true;
    else if (held && unacknowledged <= lowWater)
        held = false;
    return held != before;
}

} // namespace vyr::web
