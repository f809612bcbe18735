// The pass-phrase sheet driven with the keyboard through XTest: where each Tab press puts the
// focus, and that the sheet shows it there. Beside the transfer flows: it opens the file chooser.

#include "tests/app/AppHarness.h"
#include "tests/app/FlowTestSupport.h"
#include "tests/app/TabStops.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace vyr::testing {
namespace {

using nlohmann::json;
using SheetFocus = FlowTest;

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
