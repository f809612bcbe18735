#include "ssh/ConnectSSH.h"

#include <gtest/gtest.h>

namespace vyr::ssh {
namespace {

using std::chrono::nanoseconds;

TEST(ConnectTimeoutTest, TruncatesToWholeSecondsAndSaturates) {
    const struct {
        double seconds;
        nanoseconds expected;
    } cases[] = {
        {5.0, nanoseconds(5'000'000'000)},   {10.0, nanoseconds(10'000'000'000)},
        {5.9, nanoseconds(5'000'000'000)},   {0.5, nanoseconds(0)},
        {-2.7, nanoseconds(-2'000'000'000)}, {9223372036.0, nanoseconds(9'223'372'036'000'000'000)},
        {9223372037.0, nanoseconds::max()},  {1e300, nanoseconds::max()},
        {-1e300, nanoseconds::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connectTimeout(c.seconds), c.expected) << c.seconds;
}

} // namespace
} // namespace vyr::ssh
