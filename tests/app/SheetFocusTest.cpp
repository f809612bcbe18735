// The add and pass-phrase sheets driven with the keyboard through XTest: where each Tab press puts the focus,
// and that the sheet shows it there.

#include "tests/app/AppHarness.h"
#include "tests/app/FakeKeyboard.h"
#include "tests/app/FlowTestSupport.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vyr::testing {
namespace {

using nlohmann::json;

// The focused element's id ("" for none in the page), and whether a focus ring or glow shows it.
const char* const kFocusShown =
    "const active = document.hasFocus() ? document.activeElement : null;"
    "if (!active || active === document.body) return {id: '', shown: false};"
    "const style = getComputedStyle(active);"
    "const ring = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;"
    "return {id: active.id || active.tagName, shown: ring || style.boxShadow !== 'none'};";

// Presses Tab twice round the sheet's stops, then Shift+Tab twice round, starting from the first
// stop of `forwards` minus one: each press must land on the next stop and show it there.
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

using SheetFocus = FlowTest;

TEST_F(SheetFocus, EveryTabStopOfTheAddSheetShowsTheFocus) {
    app.request(main(), "conn:add", json::array());
    auto sheet = waitForSheet(mainWindow(), "document.title === 'Ajouter une connexion SSH'");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->waitFor("document.activeElement === document.getElementById('host')"));
    ASSERT_TRUE(spinUntil([&] { return gtk_window_is_active(sheet->window); }));
    expectEveryTabStopShowsTheFocus(*sheet, {"username", "password", "useRoot", "cancel", "submit", "host"});
}

TEST_F(SheetFocus, EveryTabStopOfThePassphraseSheetShowsTheFocus) {
    seed({storedRecord(controller(), "exemple.fr", "deploy", "secret", false)});
    TempDir folder;
    app.request(main(), "transfer:export");
    auto chooser = waitForFileChooser();
    ASSERT_TRUE(chooser);
    chooser->choose(folder.path() / "liste.zqf");
    // The export's sheet asks for the phrase twice: both fields are stops.
    auto sheet = waitForSheet(mainWindow(), "document.title === 'Exporter les données'");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->waitFor("document.activeElement === document.getElementById('passphrase')"));
    ASSERT_TRUE(spinUntil([&] { return gtk_window_is_active(sheet->window); }));
    expectEveryTabStopShowsTheFocus(*sheet, {"confirmation", "cancel", "submit", "passphrase"});
}

} // namespace
} // namespace vyr::testing
