#pragma once

#include <sys/resource.h>

#include <optional>

namespace vyr {

// The most open files the program asks for when the hard limit leaves it free: the kernel's
// usual ceiling (fs.nr_open).
constexpr rlim_t kOpenFileCeiling = rlim_t(1) << 20;

// The soft limit of open files to set, given the current soft and hard ones: the hard limit, at
// most kOpenFileCeiling; none when the soft limit is already that high. Every saved connection's
// probe holds a socket at once, and the usual soft limit of 1,024 is reached with a few hundred
// hosts that do not answer; nothing here uses select(), which the raise would break.
std::optional<rlim_t> raisedOpenFileLimit(rlim_t soft, rlim_t hard);

// Raises the process's soft limit of open files as above; a refusal leaves it as it was.
void raiseOpenFileLimit();

} // namespace vyr
