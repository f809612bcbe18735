#pragma once

#include "platform/UniqueFd.h"

#include <string>

namespace vyr::testing {

// Holds 127.0.0.1:22 and never accepts: each TCP connection completes in the kernel's queue and
// then hears nothing, as on a remote host that hangs, and this process spends neither a
// descriptor nor a thread on it. Empty when the port cannot be held; `whyNot` then says why.
UniqueFd listenSilently(std::string& whyNot);

} // namespace vyr::testing
