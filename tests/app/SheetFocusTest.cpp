// The add sheet driven with the keyboard through XTest: where each Tab press puts the focus, and
// that the sheet shows it there.

#include "tests/app/AppHarness.h"
#include "tests/app/FlowTestSupport.h"
#include "tests/app/TabStops.h"
#include "tests/support/LoopHarness.h"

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

} // namespace
} // namespace vyr::testing
