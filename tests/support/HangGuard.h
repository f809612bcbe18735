#pragma once

// The one place that sets how long the tests wait for something that only fails to come when a
// test is stuck. Such a wait costs nothing when the condition comes, so it is made long enough
// for a loaded machine: every hang guard is the limit written in the test times a factor, taken
// from VYR_TEST_PATIENCE when it is set to a positive number, else the build's default
// (tests/CMakeLists.txt, which also sets CTest's time-out per binary from it).

#include <chrono>

namespace vyr::testing {

// The factor that hang guards are multiplied by.
double patience();

// `limit` multiplied by the factor.
std::chrono::milliseconds hangGuard(std::chrono::milliseconds limit);

} // namespace vyr::testing
