/*
 * Checks the export and import of connections by playing the user: a request from the main page,
 * the file dialog, the pass-phrase sheet, then an alert whose closing releases the answer. The
 * answer's "reload" tells the page whether the list has changed. The fixture's helpers run these
 * steps in that order, and a test goes through them by hand where it must look at or break off a
 * step. Refusals, failures and abandoned flows must leave the data file as it was, byte for byte.
 * A last test checks the summary texts on their own.
 */
#include "app/TransferTexts.h"
#include "store/Store.h"
#include "tests/app/AppHarness.h"
#include "tests/app/FlowTestSupport.h"
#include "tests/app/LoopBarriers.h"
#include "tests/store/Mounts.h"
#include "tests/store/TransferFiles.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vyr::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Has more than the 8 characters that the writer demands, and an accented letter, which must come
// through the page unchanged.
const std::string kPhrase = "phrase d'export sûre";
const std::string kWarning =
    "Ce fichier contient vos mots de passe, protégés uniquement par votre phrase secrète. Ne le partagez "
    "pas, et supprimez-le une fois l'import terminé.";
// The answer of a flow that changed nothing in the list: exports, refusals, errors, abandoned
// flows, and imports that found everything present.
const json kNoReload = {{"reload", false}};

// The local date as the suggested file name carries it: 4 March 2025 gives "20250304".
std::string today() {
    GDateTime* now = g_date_time_new_now_local();
    GUnique<char> date(g_date_time_format(now, "%Y%m%d"));
    g_date_time_unref(now);
    return date.get();
}

// The helpers chain: exportTo and importFrom send the request, pick the file, wait for the sheet
// with passphraseSheet, fill it with submitPhrase and hand the request's number to finish. They
// start from the page's request, so a test seeds its records first.
class Transfer : public FlowTest {
  protected:
    // Two connections, the second with a password that this keyring cannot open.
    void seedTwoOneUndecryptable() {
        // The first password is sealed with this controller's cipher and can be read back; the
        // second record's text does not open, so an export has to leave that password out.
        seed({storedRecord(controller(), "alpha.example", "alice", "mot de passe α", false),
              store::ConnectionModel("beta.example", "bob", std::nullopt,
                                     "mac1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", true)});
    }

    // The pass-phrase sheet of the export or the import, once its page has its values.
    std::optional<ShownSheet> passphraseSheet(const std::string& title) {
        // Dumping the title as JSON quotes and escapes it, which makes it a valid JavaScript
        // string literal.
        return waitForSheet(mainWindow(), "document.title === " + json(title).dump());
    }

    // Types the pass phrase (twice when the sheet asks for it) and presses "Valider".
    void submitPhrase(const ShownSheet& sheet, const std::string& phrase) {
        sheet.type("passphrase", phrase);
        // The import sheet hides the confirmation field, so the page itself tells whether a second
        // entry is due.
        if (sheet.run("return !document.getElementById('confirmation').hidden;").value_or(false) == true)
            sheet.type("confirmation", phrase);
        sheet.click("submit");
    }

    // Runs an export through the dialog and the sheet up to its last alert, which it answers.
    struct Finished {
        // Both stay empty when a step before the alert failed, which is why tests assert the alert
        // before they read it.
        std::optional<ShownAlert> alert;
        std::optional<json> answer;
    };
    Finished exportTo(const fs::path& chosen, const std::string& phrase = kPhrase) {
        const int id = app.request(main(), "transfer:export");
        auto chooser = waitForFileChooser();
        EXPECT_TRUE(chooser);
        // ASSERT macros need a function that returns void, so a missing dialog is recorded with
        // EXPECT and the helper returns an empty result.
        if (!chooser)
            return {};
        chooser->choose(chosen);
        auto sheet = passphraseSheet("Exporter les données");
        EXPECT_TRUE(sheet);
        if (!sheet)
            return {};
        submitPhrase(*sheet, phrase);
        return finish(id);
    }

    Finished importFrom(const fs::path& file, const std::string& phrase = kPhrase) {
        const int id = app.request(main(), "transfer:import");
        auto chooser = waitForFileChooser();
        EXPECT_TRUE(chooser);
        if (!chooser)
            return {};
        chooser->choose(file);
        auto sheet = passphraseSheet("Importer les données");
        EXPECT_TRUE(sheet);
        if (!sheet)
            return {};
        EXPECT_EQ(sheet->contentSize(), std::make_pair(420, 214));
        EXPECT_EQ(sheet->run("return document.getElementById('confirmation').hidden;"), true);
        submitPhrase(*sheet, phrase);
        return finish(id);
    }

    // Waits for the flow's alert, checks that the request waits for it, answers it.
    Finished finish(int id) {
        Finished finished;
        // A long wait, since the key is derived from the phrase before the alert can appear.
        finished.alert = waitForAlertWithin(std::chrono::seconds(60));
        EXPECT_TRUE(finished.alert);
        if (!finished.alert)
            return finished;
        EXPECT_EQ(finished.alert->parent, mainWindow());
        EXPECT_EQ(finished.alert->buttons, std::vector<std::string>{"OK"});
        // Has to come before the button is pressed: it proves that the request is held until the
        // user has closed the alert.
        EXPECT_FALSE(app.answered(main(), id));
        finished.alert->pressOk();
        finished.answer = app.waitForAnswer(main(), id);
        return finished;
    }

    // The flow ended on an error alert with this text, and answered without a reload.
    static void expectError(const Finished& finished, const std::string& text) {
        ASSERT_TRUE(finished.alert);
        EXPECT_EQ(finished.alert->type, GTK_MESSAGE_ERROR);
        EXPECT_EQ(finished.alert->title, "Erreur");
        EXPECT_EQ(finished.alert->text, text);
        EXPECT_EQ(finished.answer, kNoReload);
    }

    TempDir folder;
};

TEST_F(Transfer, ExportThenImportRoundTripsThroughTheDialogsAndSheets) {
    seedTwoOneUndecryptable();
    const fs::path written = folder / "sauvegarde.zqf";

    // Goes step by step instead of through exportTo, so that the dialog and the sheet can be
    // looked at while they are open.
    const int id = app.request(main(), "transfer:export");
    auto chooser = waitForFileChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->title(), "Exporter les données");
    EXPECT_EQ(chooser->parent(), mainWindow());
    EXPECT_TRUE(chooser->isModal());
    EXPECT_EQ(chooser->action(), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_TRUE(chooser->confirmsOverwrite());
    EXPECT_EQ(chooser->currentName(), "Vyr_Corvenshale_" + today() + ".zqf");
    EXPECT_EQ(chooser->filterNames(), std::vector<std::string>{"Vyr Corvenshale Data (.zqf)"});
    EXPECT_TRUE(chooser->filterAccepts("liste.zqf"));
    EXPECT_TRUE(chooser->filterAccepts("LISTE.Zqf"));
    EXPECT_FALSE(chooser->filterAccepts("liste.txt"));
    chooser->choose(folder / "sauvegarde");

    auto sheet = passphraseSheet("Exporter les données");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Exporter les données");
    EXPECT_EQ(sheet->contentSize(), std::make_pair(420, 262));
    EXPECT_EQ(sheet->run("return document.getElementById('message').textContent;"),
              "Choisissez une phrase secrète. Elle protège le fichier exporté et sera redemandée lors de "
              "l'import.");
    // The page asks for the phrase twice and refuses two different ones.
    sheet->type("passphrase", kPhrase);
    sheet->type("confirmation", kPhrase + "!");
    sheet->click("submit");
    EXPECT_EQ(sheet->run("return document.getElementById('hint').textContent;"),
              "Les deux phrases secrètes ne correspondent pas.");
    EXPECT_TRUE(sheet->isShown());
    submitPhrase(*sheet, kPhrase);

    // The connection whose password would not open counts among the 2 exported, and the alert
    // names it a second time as 1 without a password.
    auto exported = finish(id);
    ASSERT_TRUE(exported.alert);
    EXPECT_EQ(exported.alert->type, GTK_MESSAGE_INFO);
    EXPECT_EQ(exported.alert->title, "Export terminé");
    EXPECT_EQ(exported.alert->text, "2 connexions exportées vers :\n" + written.string() +
                                        "\n\n⚠ 1 connexion exportée SANS mot de passe (déchiffrement "
                                        "impossible sur ce Mac).\n\n" +
                                        kWarning);
    EXPECT_EQ(exported.answer, kNoReload);
    EXPECT_FALSE(sheet->isShown());
    ASSERT_TRUE(fs::exists(written));
    // Masked to the nine permission bits, this is mode 0600: the file holds passwords, so the
    // group and others get no access.
    EXPECT_EQ(fs::status(written).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Into an empty list, from a copy whose extension is in capitals.
    fs::remove(controller().dataFile);
    const fs::path copy = folder / "COPIE.ZQF";
    fs::copy_file(written, copy);
    auto imported = importFrom(copy);
    ASSERT_TRUE(imported.alert);
    EXPECT_EQ(imported.alert->type, GTK_MESSAGE_INFO);
    EXPECT_EQ(imported.alert->title, "Import terminé");
    EXPECT_EQ(imported.alert->text, "2 connexions importées.");
    EXPECT_EQ(imported.answer, json({{"reload", true}}));
    const auto stored = records();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].host, "alpha.example");
    EXPECT_EQ(stored[0].username, "alice");
    EXPECT_FALSE(stored[0].useRoot);
    EXPECT_EQ(decrypted(controller(), stored[0]), "mot de passe α");
    EXPECT_EQ(stored[1].host, "beta.example");
    EXPECT_TRUE(stored[1].useRoot);
    EXPECT_EQ(stored[1].encrypted, "");

    // The same file again: everything is already there, nothing is written.
    const std::string before = dataBytes();
    auto again = importFrom(written);
    ASSERT_TRUE(again.alert);
    EXPECT_EQ(again.alert->text, "0 connexion importée, 2 ignorées (déjà présentes).");
    EXPECT_EQ(again.answer, kNoReload);
    EXPECT_EQ(dataBytes(), before);
}

TEST_F(Transfer, ImportAddsWhatIsNewAndCountsWhatIsPresent) {
    seed({storedRecord(controller(), "present.example", "ann", "x", false)});
    const fs::path file = folder / "trois.zqf";
    {
        TransferFileRecipe recipe;
        recipe.passphrase = kPhrase;
        // The first entry matches the stored record once its host is trimmed and put in lower
        // case, so it is skipped although its password differs. The other two share host and user
        // but differ in useRoot, so they are two keys: 2 added, 1 skipped, 1 + 2 = 3 records.
        recipe.payload = R"({"exportedAt":"2025-03-04T05:06:07.8910000Z","sourceApp":"Vyr Corvenshale",)"
                         R"("appVersion":"1.0.0","connections":[)"
                         R"({"host":"PRESENT.example ","username":"ann","password":"y","useRoot":false},)"
                         R"({"host":"new.example","username":"ben","password":"pw","useRoot":false},)"
                         R"({"host":"new.example","username":"ben","password":"pw","useRoot":true}]})";
        writeFile(file, sealedHeader(recipe).dump(2));
    }
    auto imported = importFrom(file);
    ASSERT_TRUE(imported.alert);
    EXPECT_EQ(imported.alert->text, "2 connexions importées, 1 ignorée (déjà présente).");
    EXPECT_EQ(imported.answer, json({{"reload", true}}));
    EXPECT_EQ(records().size(), 3u);
    // A merge that writes leaves a .bak file beside the data file; the refused imports further
    // down must leave none.
    EXPECT_TRUE(fs::exists(controller().dataFile.string() + ".bak"));
}

TEST_F(Transfer, ExportOfOneConnectionAppendsTheExtensionToAnyOtherName) {
    seed({storedRecord(controller(), "alpha.example", "alice", "pw", false)});
    struct Case {
        std::string typed;
        std::string written;
    };
    // "liste.txt" shows that the extension is added and does not replace another, "LISTE.ZQF" that
    // one already there counts in capitals too.
    for (const Case& c :
         {Case{"liste", "liste.zqf"}, Case{"liste.txt", "liste.txt.zqf"}, Case{"LISTE.ZQF", "LISTE.ZQF"}}) {
        SCOPED_TRACE(c.typed);
        auto exported = exportTo(folder / c.typed);
        ASSERT_TRUE(exported.alert);
        EXPECT_EQ(exported.alert->text,
                  "1 connexion exportée vers :\n" + (folder / c.written).string() + "\n\n" + kWarning);
        EXPECT_EQ(exported.answer, kNoReload);
        EXPECT_TRUE(fs::exists(folder / c.written));
        EXPECT_EQ(fs::exists(folder / c.typed), c.typed == c.written);
    }
}

TEST_F(Transfer, ExportStartsInTheDocumentsFolderWhenTheDesktopNamesOne) {
    seed({storedRecord(controller(), "alpha.example", "alice", "pw", false)});
    const fs::path documents = fs::path(g_get_home_dir()) / "Mes documents";
    fs::create_directories(documents);
    const fs::path settings = fs::path(g_get_user_config_dir()) / "user-dirs.dirs";
    writeFile(settings, "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n");
    // GLib keeps these folders in memory, so the change is not seen before a reload. The second
    // reload at the end keeps later tests from getting this folder.
    g_reload_user_special_dirs_cache();

    const int id = app.request(main(), "transfer:export");
    auto chooser = waitForFileChooser();
    ASSERT_TRUE(chooser);
    // The dialog loads its folder from the main loop, so the folder is waited for.
    EXPECT_TRUE(spinUntil([&] { return chooser->currentFolder() == documents; }))
        << *chooser->currentFolder();
    chooser->cancel();
    EXPECT_EQ(app.waitForAnswer(main(), id), kNoReload);
    fs::remove(settings);
    g_reload_user_special_dirs_cache();
}

TEST_F(Transfer, AnEmptyListIsReportedWithoutADialog) {
    const int id = app.request(main(), "transfer:export");
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->type, GTK_MESSAGE_INFO);
    EXPECT_EQ(alert->title, "Export");
    EXPECT_EQ(alert->text, "Aucune donnée à exporter.");
    EXPECT_TRUE(shownFileChoosers().empty());
    EXPECT_FALSE(app.answered(main(), id));
    alert->pressOk();
    EXPECT_EQ(app.waitForAnswer(main(), id), kNoReload);
    EXPECT_FALSE(fs::exists(controller().dataFile));
}

// Every way to give up, at each step of both flows: nothing is shown, nothing written.
TEST_F(Transfer, GivingUpAtAnyStepWritesAndShowsNothing) {
    seed({storedRecord(controller(), "alpha.example", "alice", "pw", false)});
    const fs::path existing = folder / "existant.zqf";
    writeFile(existing, "contenu d'avant");
    const std::string data = dataBytes();
    struct Case {
        const char* request;
        const char* sheetTitle; // null: give up in the dialog
        const char* how;        // in the sheet: its cancel button, Escape, or "win:close"
    };
    for (const Case& c :
         {Case{"transfer:export", nullptr, ""}, Case{"transfer:export", "Exporter les données", "cancel"},
          Case{"transfer:export", "Exporter les données", "escape"},
          Case{"transfer:export", "Exporter les données", "win:close"}, Case{"transfer:import", nullptr, ""},
          Case{"transfer:import", "Importer les données", "cancel"},
          Case{"transfer:import", "Importer les données", "win:close"}}) {
        SCOPED_TRACE(std::string(c.request) + " " + (c.sheetTitle ? c.how : "dialog"));
        const int id = app.request(main(), c.request);
        auto chooser = waitForFileChooser();
        ASSERT_TRUE(chooser);
        if (!c.sheetTitle) {
            chooser->cancel();
        } else {
            const bool exporting = std::string(c.request) == "transfer:export";
            // The export gets a name not yet in use, so a file written too early would be noticed;
            // the import needs one that exists.
            chooser->choose(exporting ? folder / "autre.zqf" : existing);
            auto sheet = passphraseSheet(c.sheetTitle);
            ASSERT_TRUE(sheet);
            // With the field filled in, giving up must still not pass the phrase on to the flow.
            sheet->type("passphrase", kPhrase);
            if (std::string(c.how) == "cancel")
                sheet->click("cancel");
            else if (std::string(c.how) == "escape")
                sheet->run(
                    "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return true;");
            else
                sheet->run("vyr.send('win:close'); return true;");
            EXPECT_TRUE(spinUntil([&] { return !sheet->isShown(); }));
        }
        EXPECT_EQ(app.waitForAnswer(main(), id), kNoReload);
        // The flow has answered, after any alert of its own; what that set going has run by now.
        ASSERT_TRUE(settleLoop());
        EXPECT_TRUE(shownAlerts().empty());
        EXPECT_FALSE(fs::exists(folder / "autre.zqf"));
        EXPECT_EQ(dataBytes(), data);
    }
    EXPECT_EQ(readFile(existing), "contenu d'avant");
}

TEST_F(Transfer, RefusedFilesGiveTheirWarningAndLeaveTheDataAlone) {
    seed({storedRecord(controller(), "alpha.example", "alice", "pw", false)});
    const std::string data = dataBytes();
    // A file that would import, so that each refusal below comes from the one thing changed: its
    // name, the phrase or its length.
    const fs::path good = folder / "bon.zqf";
    {
        TransferFileRecipe recipe;
        recipe.passphrase = kPhrase;
        writeFile(good, sealedHeader(recipe).dump(2));
    }
    const fs::path damaged = folder / "abime.zqf";
    // The first 200 characters end in the middle of the JSON, so the file no longer parses.
    writeFile(damaged, readFile(good).substr(0, 200));

    // Another extension: the warning comes before any sheet.
    for (const char* name : {"liste.txt", "liste"}) {
        SCOPED_TRACE(name);
        fs::copy_file(good, folder / name);
        const int id = app.request(main(), "transfer:import");
        auto chooser = waitForFileChooser();
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->title(), "Importer des données");
        EXPECT_EQ(chooser->action(), GTK_FILE_CHOOSER_ACTION_OPEN);
        EXPECT_EQ(chooser->parent(), mainWindow());
        EXPECT_TRUE(chooser->isModal());
        EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser->dialog)));
        EXPECT_EQ(chooser->filterNames(), std::vector<std::string>{"Vyr Corvenshale Data (.zqf)"});
        chooser->choose(folder / name);
        auto refused = finish(id);
        ASSERT_TRUE(refused.alert);
        EXPECT_EQ(refused.alert->type, GTK_MESSAGE_WARNING);
        EXPECT_EQ(refused.alert->title, "Import impossible");
        EXPECT_EQ(refused.alert->text,
                  "Seuls les fichiers Vyr Corvenshale Data (.zqf) peuvent être importés.");
        EXPECT_EQ(refused.answer, kNoReload);
        EXPECT_FALSE(shownSheetOver(mainWindow()));
    }

    struct Case {
        fs::path file;
        std::string phrase;
        std::string text;
    };
    // The text for a wrong phrase also covers an altered file, as the two cannot be told apart.
    // Both cases pass through the sheet, so damaged content is reported after the phrase was
    // entered and not before.
    for (const Case& c :
         {Case{good, "une autre phrase", "Phrase secrète incorrecte (ou fichier altéré)."},
          Case{damaged, kPhrase, "Ce fichier n'est pas un fichier Vyr Corvenshale Data valide."}}) {
        SCOPED_TRACE(c.file);
        auto refused = importFrom(c.file, c.phrase);
        ASSERT_TRUE(refused.alert);
        EXPECT_EQ(refused.alert->type, GTK_MESSAGE_WARNING);
        EXPECT_EQ(refused.alert->title, "Import impossible");
        EXPECT_EQ(refused.alert->text, c.text);
        EXPECT_EQ(refused.answer, kNoReload);
    }
    EXPECT_EQ(dataBytes(), data);
    // No merge was begun, so there is no backup either.
    EXPECT_FALSE(fs::exists(controller().dataFile.string() + ".bak"));
}

TEST_F(Transfer, TheMainLoopServesRequestsWhileTheKeyIsDerived) {
    const fs::path slow = folder / "lent.zqf";
    {
        TransferFileRecipe recipe;
        recipe.passphrase = kPhrase;
        recipe.iterations = 5000000; // the largest count a file may carry: seconds of work
        writeFile(slow, sealedHeader(recipe).dump(2));
    }
    const int id = app.request(main(), "transfer:import");
    auto chooser = waitForFileChooser();
    ASSERT_TRUE(chooser);
    chooser->choose(slow);
    auto sheet = passphraseSheet("Importer les données");
    ASSERT_TRUE(sheet);
    submitPhrase(*sheet, kPhrase);
    // The sheet closes as the flow takes the phrase, and the slow derivation comes after it.
    ASSERT_TRUE(spinUntil([&] { return !sheet->isShown(); }));

    // Any request that the flow does not touch would do; it is answered by the same main loop,
    // which a derivation on the main thread would block.
    const int info = app.request(main(), "app:info");
    ASSERT_TRUE(app.waitForAnswer(main(), info));
    // The derivation was still under way when the other request was answered.
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_FALSE(app.answered(main(), id));

    auto imported = finish(id);
    ASSERT_TRUE(imported.alert);
    EXPECT_EQ(imported.alert->text, "2 connexions importées.");
    EXPECT_EQ(imported.answer, json({{"reload", true}}));
}

// The dialog asks before it lets the user pick a file that exists; a name that gets the extension
// only afterwards brings the dialog back with the full name, so that it can ask.
TEST_F(Transfer, NoFileIsReplacedWithoutTheDialogAsking) {
    seed({storedRecord(controller(), "alpha.example", "alice", "pw", false)});
    const fs::path existing = folder / "sauvegarde.zqf";
    writeFile(existing, "contenu d'avant");

    const int id = app.request(main(), "transfer:export");
    auto chooser = waitForFileChooser();
    ASSERT_TRUE(chooser);
    // No file has this name, so the dialog has nothing to ask; with the extension added, the name
    // is that of the existing file.
    chooser->choose(folder / "sauvegarde");
    // The new dialog may take the old one's address: tell it by the name it suggests.
    ASSERT_TRUE(spinUntil([&] {
        auto shown = shownFileChoosers();
        return !shown.empty() && shown.front().currentName() == "sauvegarde.zqf";
    }));
    auto again = waitForFileChooser();
    ASSERT_TRUE(again);
    EXPECT_TRUE(spinUntil([&] { return again->currentFolder() == folder.path(); }));

    // GTK asks in a dialog of its own, with a loop of its own: answer it from a timer.
    bool asked = false;
    // The timer has to be running before the choice below is made: the test's own code does not go
    // on while the question is open.
    guint timer = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            for (const auto& alert : shownAlerts()) {
                GtkWidget* replace =
                    gtk_dialog_get_widget_for_response(GTK_DIALOG(alert.dialog), GTK_RESPONSE_ACCEPT);
                if (!replace)
                    continue;
                *static_cast<bool*>(data) = true;
                gtk_button_clicked(GTK_BUTTON(replace));
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        &asked);
    again->choose(existing);
    auto sheet = passphraseSheet("Exporter les données");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(asked);
    // Once it has clicked, the timer removes itself, and its number must not be removed a second
    // time.
    if (!asked)
        g_source_remove(timer);
    // The user has agreed to replace the file, yet it keeps its content until a phrase is given.
    sheet->click("cancel");
    EXPECT_EQ(app.waitForAnswer(main(), id), kNoReload);
    EXPECT_EQ(readFile(existing), "contenu d'avant");
}

// Failures that are not a refused file: a phrase too short for the writer, a merge that cannot
// write. Both are errors with the flow's lead text.
TEST_F(Transfer, FailuresOfTheWriterAndTheMergeAreErrors) {
    seed({storedRecord(controller(), "alpha.example", "alice", "pw", false)});

    // The page never sends a short phrase, but a message without one reaches the flow as "".
    const int id = app.request(main(), "transfer:export");
    auto chooser = waitForFileChooser();
    ASSERT_TRUE(chooser);
    chooser->choose(folder / "court.zqf");
    auto sheet = passphraseSheet("Exporter les données");
    ASSERT_TRUE(sheet);
    // Goes past the page's form, whose checks would stop it, straight to the flow; the writer then
    // refuses.
    sheet->run("vyr.send('passphrase:submit'); return true;");
    expectError(finish(id), "Export impossible :\nLa phrase secrète doit contenir au moins 8 caractères.");
    EXPECT_FALSE(fs::exists(folder / "court.zqf"));

    const fs::path file = folder / "bon.zqf";
    TransferFileRecipe recipe;
    recipe.passphrase = kPhrase;
    // The import file lies in another folder than the data, so it can still be read under the
    // mount and just the merge fails.
    writeFile(file, sealedHeader(recipe).dump(2));
    const std::string data = dataBytes();
    ScopedMount readOnly;
    ScopedMount::readOnly(readOnly, controller().dataFile.parent_path());
    std::string reason;
    // Runs the same merge directly to learn the store's own message, so the test does not fix the
    // system's wording.
    try {
        controller().store->importEntries(recipeEntries());
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // An empty reason means that the merge went through and the mount did not take effect; the
    // check below would then prove nothing.
    ASSERT_FALSE(reason.empty());
    expectError(importFrom(file), "Import impossible :\n" + reason);
    EXPECT_EQ(dataBytes(), data);
}

// Reading the list fails before any dialog: a legacy password makes the store rewrite the data
// file as it reads it, and the data folder is read-only.
TEST_F(Transfer, AListThatCannotBeReadIsAnErrorBeforeAnyDialog) {
    seed({store::ConnectionModel("alpha.example", "alice", "ancien", std::nullopt, false)});
    const std::string data = dataBytes();
    ScopedMount readOnly;
    ScopedMount::readOnly(readOnly, controller().dataFile.parent_path());
    std::string reason;
    // Reading the entries directly fails the same way as within the export, and gives the message
    // that the alert must repeat.
    try {
        controller().store->entries();
    } catch (const std::exception& e) {
        reason = e.what();
    }
    ASSERT_FALSE(reason.empty());

    // Calls finish alone, with no dialog or sheet to answer: the alert is the first thing shown.
    expectError(finish(app.request(main(), "transfer:export")), "Export impossible :\n" + reason);
    EXPECT_EQ(dataBytes(), data);
}

TEST(TransferSummaries, CountTheirConnectionsInTheSingularUpToOne) {
    struct ImportCase {
        std::size_t added, skipped;
        const char* text;
    };
    // 0 and 1 take the singular, as in French, 2 and more the plural, for each count on its own; a
    // skipped count of 0 drops its part.
    for (const auto& c :
         {ImportCase{0, 0, "0 connexion importée."}, ImportCase{1, 0, "1 connexion importée."},
          ImportCase{3, 1, "3 connexions importées, 1 ignorée (déjà présente)."},
          ImportCase{0, 2, "0 connexion importée, 2 ignorées (déjà présentes)."}})
        EXPECT_EQ(app::importSummary(c.added, c.skipped), c.text);

    // The arguments are the total, how many of them went without a password, and the path. 3 and 2
    // reads as 3 exported, 2 of those without, not 5 in all; 0 drops the warning line.
    EXPECT_EQ(app::exportSummary(3, 0, "/d/f.zqf"), "3 connexions exportées vers :\n/d/f.zqf\n\n" + kWarning);
    EXPECT_EQ(app::exportSummary(3, 2, "/d/f.zqf"),
              "3 connexions exportées vers :\n/d/f.zqf\n\n⚠ 2 connexions exportées SANS mot de passe "
              "(déchiffrement impossible sur ce Mac).\n\n" +
                  kWarning);
}

} // namespace
} // namespace vyr::testing
