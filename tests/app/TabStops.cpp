#include "tests/app/TabStops.h"

#include "tests/app/FakeKeyboard.h"
#include "tests/support/LoopHarness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace vyr::testing {

using nlohmann::json;

// The focused element's id ("" for none in the page), and whether a focus ring or glow shows it.
static const char* const kFocusShown =
    "const active = document.hasFocus() ? document.activeElement : null;"
    "if (!active || active === document.body) return {id: '', shown: false};"
    "const style = getComputedStyle(active);"
    "const ring = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;"
    "return {id: active.id || active.tagName, shown: ring || style.boxShadow !== 'none'};";

void expectEveryTabStopShowsTheFocus(const ShownSheet& sheet, const std::vector<std::string>& forwards) {
    for (const bool backwards : {false, true}) {
        std::vector<std::string> expected;
        for (int round = 0; round < 2; ++round)
            expected.insert(expected.end(), forwards.begin(), forwards.end());
        if (backwards) {
            // From the last stop: the one before it, ..., the first, the last.
            std::reverse(expected.begin(), expected.end());
            std::rotate(expected.begin(), expected.begin() + 1, expected.end());
        }
        std::vector<std::string> visited;
        for (std::size_t press = 0; press < expected.size(); ++press) {
            const json before = sheet.run(kFocusShown).value_or(json());
            pressKey(XK_Tab, backwards);
            // Each press moves the focus somewhere else, also when it leaves the page.
            json focus;
            spinUntil([&] {
                focus = sheet.run(kFocusShown).value_or(json());
                return focus != before;
            });
            visited.push_back(focus.value("id", "?"));
            EXPECT_EQ(focus.value("shown", false), true) << "after Tab press " << press + 1 << ": " << focus;
        }
        EXPECT_EQ(json(visited), json(expected)) << (backwards ? "Shift+Tab" : "Tab");
    }
}

} // namespace vyr::testing
