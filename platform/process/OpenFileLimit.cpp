#include "platform/process/OpenFileLimit.h"

#include <algorithm>

namespace vyr {

std::optional<rlim_t> raisedOpenFileLimit(rlim_t soft, rlim_t hard) {
    const rlim_t wanted = hard == RLIM_INFINITY ? kOpenFileCeiling : std::min(hard, kOpenFileCeiling);
    if (soft != RLIM_INFINITY && soft < wanted)
        return wanted;
    return std::nullopt;
}

void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    if (auto raised = raisedOpenFileLimit(limit.rlim_cur, limit.rlim_max)) {
        limit.rlim_cur = *raised;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace vyr
