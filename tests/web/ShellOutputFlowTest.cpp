#include "web/ShellOutputFlow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr::web {
namespace {

// One step of a sequence: output sent ('s') or acknowledged ('a'), or everything forgotten ('f'),
// with the state expected after it.
struct Step {
    char what;
    std::uint64_t bytes;
    bool changed;
    bool heldBack;
    std::size_t outstanding;
};

TEST(ShellOutputFlow, HoldsBackAboveTheHighMarkUntilTheLowMark) {
    const std::vector<std::vector<Step>> cases = {
        // Up to the high mark itself nothing is held back; one byte more is.
        {{'s', 100, false, false, 100}, {'s', 900, false, false, 1000}, {'s', 1, true, true, 1001}},
        // Held back until the low mark is reached, not merely approached.
        {{'s', 1500, true, true, 1500},
         {'a', 1000, false, true, 500},
         {'a', 249, false, true, 251},
         {'a', 1, true, false, 250},
         {'s', 750, false, false, 1000}},
        // An acknowledgement beyond what is outstanding counts as everything.
        {{'s', 2000, true, true, 2000}, {'a', 1u << 31, true, false, 0}, {'a', 10, false, false, 0}},
        // Forgetting lets go of what was held.
        {{'s', 5000, true, true, 5000}, {'f', 0, true, false, 0}, {'f', 0, false, false, 0}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        ShellOutputFlow flow(1000, 250);
        for (std::size_t i = 0; i < cases[c].size(); ++i) {
            const Step& step = cases[c][i];
            const bool changed = step.what == 's'   ? flow.sent(step.bytes)
                                 : step.what == 'a' ? flow.acknowledged(step.bytes)
                                                    : flow.forget();
            const std::string where = "case " + std::to_string(c) + ", step " + std::to_string(i);
            EXPECT_EQ(changed, step.changed) << where;
            EXPECT_EQ(flow.heldBack(), step.heldBack) << where;
            EXPECT_EQ(flow.outstanding(), step.outstanding) << where;
        }
    }
}

} // namespace
} // namespace vyr::web
