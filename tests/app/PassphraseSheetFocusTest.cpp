// The pass-phrase sheet driven with the keyboard through XTest: where each Tab press puts the
// focus, and that the sheet shows it there. Beside the transfer flows: it opens the file chooser.

#include "tests/app/AppHarness.h"
#include "tests/app/FakeKeyboard.h"
#include "tests/app/FlowTestSupport.h"
#include "tests/app/HeldRequests.h"
#include "tests/app/TabStops.h"
#include "tests/store/TransferFiles.h"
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

// Opens the pass-phrase sheet with the main page's button `button` and the file chooser, types
// `early` as soon as the sheet has the keyboard, then `later` while its page waits for `heldFile`.
// Gives the alert that ends the flow.
std::optional<ShownAlert> typeIntoLoadingSheet(web::WebPage& main, const char* button,
                                               const std::filesystem::path& file, const char* heldFile,
                                               const std::string& early, const std::string& later) {
    HeldRequests held(heldFile);
    clickWithPointer(main.webView(), button);
    auto chooser = waitForFileChooser();
    EXPECT_TRUE(chooser);
    if (!chooser)
        return std::nullopt;
    chooser->choose(file);
    // The closing chooser keeps the keyboard until the window manager hands it to the sheet.
    std::optional<ShownSheet> sheet;
    EXPECT_TRUE(spinUntil([&] {
        sheet = shownSheetOver(main.window().gtkWindow());
        return sheet && gtk_window_is_active(sheet->window);
    }));
    typeText(early);
    EXPECT_TRUE(spinUntil([&] { return held.held() > 0; }));
    typeText(later);
    held.release();
    return waitForAlertWithin(std::chrono::seconds(60));
}

// The pass phrase typed while its sheet still loads, from the moment the sheet shows: the export takes it
// twice (a Tab between), Return submits, and the import then opens the file with it. Each held file stops the
// load at another point (see the add sheet's test).
TEST_F(SheetFocus, APassphraseTypedWhileItsSheetLoadsIsTheOneUsed) {
    seed({storedRecord(controller(), "exemple.fr", "deploy", "secret", false)});
    TempDir folder;
    for (const char* heldFile : {"passphrase.html", "passphrase.js"}) {
        SCOPED_TRACE(heldFile);
        const auto file = folder.path() / (std::string(heldFile) + ".zqf");
        auto exported =
            typeIntoLoadingSheet(main(), "export", file, heldFile, "abcdef", "ghijkl\tabcdefghijkl\r");
        ASSERT_TRUE(exported);
        EXPECT_EQ(exported->title, "Export terminé");
        exported->pressOk();
        EXPECT_EQ(importOutcome(file, "abcdefghijkl").error, "");

        std::filesystem::remove(controller().dataFile);
        auto imported = typeIntoLoadingSheet(main(), "import", file, heldFile, "abcdef", "ghijkl\r");
        ASSERT_TRUE(imported);
        EXPECT_EQ(imported->title, "Import terminé");
        EXPECT_EQ(imported->text, "1 connexion importée.");
        imported->pressOk();
        ASSERT_EQ(records().size(), 1u);
        EXPECT_EQ(decrypted(controller(), records()[0]), "secret");
    }
}

} // namespace
} // namespace vyr::testing
