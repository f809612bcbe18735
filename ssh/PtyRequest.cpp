#include "ssh/PtyRequest.h"

#include <algorithm>
#include <limits>

namespace vyr::ssh {

std::uint32_t wireSize(std::int64_t value) {
    constexpr std::int64_t kLargest = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, kLargest));
}

} // namespace vyr::ssh
