#pragma once

#include <cstddef>
#include <optional>

namespace vyr {

// The descriptors this process has open now, counted in /proc/self/fd; empty when they cannot be
// counted (the count itself needs one descriptor, which may be the one missing).
std::optional<std::size_t> countOpenDescriptors();

// The process's soft limit of open files, or the largest count when it has none.
std::size_t openDescriptorLimit();

} // namespace vyr
