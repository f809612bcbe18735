#pragma once

#include <cstdint>
#include <string>

namespace vyr::ssh {

// The pseudo-terminal a shell asks for: 0 × 0 pixels, no terminal modes, no environment.
struct PtyRequest {
    std::string term;
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
};

// A terminal size as the protocol carries it, an unsigned 32-bit value: larger sizes are
// clamped to 4294967295, negative ones to 0.
std::uint32_t wireSize(std::int64_t value);

} // namespace vyr::ssh
