#include "tests/support/HangGuard.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vyr::testing {

namespace {

double readPatience() {
    if (const char* text = std::getenv("VYR_TEST_PATIENCE"); text && *text) {
        char* end = nullptr;
        const double factor = std::strtod(text, &end);
        if (*end == '\0' && std::isfinite(factor) && factor > 0)
            return factor;
        std::fprintf(stderr, "VYR_TEST_PATIENCE=%s is not a positive number: using %g\n", text,
                     static_cast<double>(VYR_TEST_PATIENCE));
    }
    return VYR_TEST_PATIENCE;
}

} // namespace

double patience() {
    static const double factor = readPatience();
    return factor;
}

std::chrono::milliseconds hangGuard(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
        std::ceil(static_cast<double>(limit.count()) * patience())));
}

} // namespace vyr::testing
