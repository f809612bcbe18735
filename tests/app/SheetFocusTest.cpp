// The add sheet driven with the keyboard through XTest: where each Tab press puts the focus, and
// that the sheet shows it there.

#include "tests/app/AppHarness.h"
#include "tests/app/FakeKeyboard.h"
#include "tests/app/FlowTestSupport.h"
#include "tests/app/HeldRequests.h"
#include "tests/app/TabStops.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/FakeMouse.h"
#include "tests/web/PageHarness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace vyr::testing {
namespace {

using nlohmann::json;
using SheetFocus = FlowTest;

TEST_F(SheetFocus, EveryTabStopOfTheAddSheetShowsTheFocus) {
    app.request(main(), "conn:add", json::array());
    auto sheet = waitForSheet(mainWindow(), "document.title === 'Ajouter une connexion SSH'");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->waitFor("document.activeElement === document.getElementById('host')"));
    ASSERT_TRUE(spinUntil([&] { return gtk_window_is_active(sheet->window); }));
    expectEveryTabStopShowsTheFocus(*sheet, {"username", "password", "useRoot", "cancel", "submit", "host"});
}

// The sheet is shown at once, and typed into, while its page still loads. Each held file stops the
// load at another point: before the page has a document, and with the form drawn but its script
// not yet run. Keys come either at once after the click, before the sheet exists, when the main
// window still has the keyboard, or from the moment the sheet shows; more come while the load
// waits. A Tab among them must move on to the next field, as it would once the page is ready.
// Typed at once, the keys reach the main window while its web process is still busy with the
// pointer's move to the button, as on a loaded machine: the move waits there for the held file.
// WebKit sends a view's next pointer event only once the page has taken the one before, but its
// keys apart, so the keys overtake the click unless they are kept until the page has handled it.
TEST_F(SheetFocus, KeysTypedWhileTheAddSheetLoadsReachItsFirstFieldInOrder) {
    evaluate(main(), "window.__keys = [];"
                     "document.addEventListener('keydown', (e) => window.__keys.push(e.key), true);"
                     "window.__busyMove = null;"
                     "document.addEventListener('mousemove', () => {"
                     "  const file = window.__busyMove;"
                     "  if (!file) return;"
                     "  window.__busyMove = null;"
                     "  const request = new XMLHttpRequest();"
                     "  request.open('GET', 'app://local/renderer/' + file, false);"
                     "  try { request.send(); } catch (error) {}"
                     "}, true);"
                     "return true;");
    for (const bool atOnce : {true, false}) {
        for (const char* file : {"manage.html", "manage.js"}) {
            SCOPED_TRACE(std::string(file) +
                         (atOnce ? ", typed at once after the click" : ", typed once shown"));
            HeldRequests held(file);
            // The page is asked nothing once the move may be waiting in it: the button's place
            // first, then a move away from it, so that the move back is one.
            const auto add = screenPointOf(main().webView(), "add");
            ASSERT_TRUE(add);
            FakeMouse mouse;
            mouse.moveTo(add->x, add->y + 60);
            evaluate(main(), "window.__keys = []; window.__busyMove = " +
                                 (atOnce ? json(file) : json()).dump() + "; return true;");
            mouse.moveTo(add->x, add->y);
            mouse.click();
            if (!atOnce)
                ASSERT_TRUE(spinUntil([&] { return shownSheetOver(mainWindow()).has_value(); }));
            typeText("abcdef");
            ASSERT_TRUE(spinUntil([&] { return held.held() > 0; }));
            typeText("ghijkl\tmnop");
            held.release();
            auto sheet = waitForSheet(mainWindow(), "document.title === 'Ajouter une connexion SSH'");
            ASSERT_TRUE(sheet);
            const std::string fields = "return [document.getElementById('host').value, "
                                       "document.getElementById('username').value];";
            const json expected = json::array({"abcdefghijkl", "mnop"});
            // Handing the kept keys to the page takes a few turns of its own.
            spinUntil([&] { return sheet->run(fields) == expected; });
            EXPECT_EQ(sheet->run(fields), expected);
            EXPECT_EQ(evaluate(main(), "return window.__keys;"), json::array());
            pressKey(XK_Escape);
            ASSERT_TRUE(spinUntil([&] { return !sheet->isShown(); }));
        }
    }
}

} // namespace
} // namespace vyr::testing
