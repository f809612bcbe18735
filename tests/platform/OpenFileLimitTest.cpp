#include "platform/process/OpenFileLimit.h"

#include <gtest/gtest.h>

#include <optional>

namespace vyr {
namespace {

TEST(OpenFileLimit, TheSoftLimitGoesUpToTheHardOneWithinTheCeiling) {
    constexpr rlim_t kCeiling = kOpenFileCeiling;
    const struct {
        rlim_t soft;
        rlim_t hard;
        std::optional<rlim_t> raised;
    } cases[] = {
        {1024, 524288, 524288},
        {256, 4096, 4096},
        {1024, RLIM_INFINITY, kCeiling},
        {1024, kCeiling * 4, kCeiling},
        {1024, 1024, std::nullopt},                 // nothing to raise
        {kCeiling * 2, kCeiling * 4, std::nullopt}, // never lowered
        {kCeiling, RLIM_INFINITY, std::nullopt},
        {RLIM_INFINITY, RLIM_INFINITY, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raisedOpenFileLimit(c.soft, c.hard), c.raised) << c.soft << " of " << c.hard;
}

} // namespace
} // namespace vyr
