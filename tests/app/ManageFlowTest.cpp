/*
 * Drives the add, edit and remove paths of the main page's saved connections from end to end, with
 * a real sheet, SSH servers and a data file. A request such as conn:add opens a sheet; the test
 * fills it, submits, and each submission gets its own manage:submit answer, while the main page's
 * request stays open until the sheet ends. After each step the tests compare the alert, the
 * answers and the stored records or raw file bytes. Two kinds of server are used: a scriptable
 * one, whose accounts and whoami replies a test picks, and an OpenSSH one.
 */
#include "store/Store.h"
#include "tests/app/AppHarness.h"
#include "tests/app/FlowTestSupport.h"
#include "tests/app/LoopBarriers.h"
#include "tests/ssh/support/TestSshServer.h"
#include "tests/ssh/support/WithOpenSsh.h"
#include "tests/store/Mounts.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vyr::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An answer is recorded as its message name followed by its payload, so a refusal reads
// ["manage:submit", {"ok": false}]. Comparing the whole value also catches an answer given to some
// other message.
const json kRefused = json::array({"manage:submit", {{"ok", false}}});
const json kSaved = json::array({"manage:submit", {{"ok", true}}});

struct Form {
    std::string host;
    std::string username;
    std::string password;
    bool useRoot = false;
};

class ManageFlowBase : public FlowTest {
  protected:
    // The key covers host, user name and root flag but not the password, so records that differ in
    // their password alone share one key.
    std::string keyOf(const store::ConnectionModel& record) {
        return store::Store::duplicateKey(record.host, record.username, record.useRoot);
    }

    // Asks for the sheet from the main page and waits until its page holds its starting values.
    std::optional<ShownSheet> openSheet(const std::string& request, const json& args, int& id) {
        // The id goes back through the reference because the answer to this request comes when the
        // sheet ends, long after this helper has returned.
        id = app.request(main(), request, args);
        const bool editing = request == "conn:edit";
        // Add and edit pages differ in their title, so waiting for the exact title also proves
        // that the right kind of sheet was opened.
        auto sheet = waitForSheet(
            mainWindow(), std::string("document.title === ") +
                              (editing ? "'Modifier une connexion SSH'" : "'Ajouter une connexion SSH'"));
        // Recording has to start before the first submission, because answerNumber counts from the
        // first recorded answer.
        if (sheet)
            sheet->recordAnswers();
        // Empty when no such sheet came in time, so callers assert on it before using it.
        return sheet;
    }

    // Fills the form as the user types it and presses the submit button.
    void submit(const ShownSheet& sheet, const Form& form) {
        sheet.type("host", form.host);
        sheet.type("username", form.username);
        sheet.type("password", form.password);
        // The box is clicked when its state differs from the wanted one, and left alone otherwise.
        // An edit sheet may start with it checked, where an unconditional click would clear it.
        sheet.run(std::string("const box = document.getElementById('useRoot'); if (box.checked !== ") +
                  (form.useRoot ? "true" : "false") + ") box.click(); return true;");
        sheet.click("submit");
    }

    // Waits for the page to have received `count` answers and gives the last.
    json answerNumber(const ShownSheet& sheet, std::size_t count, std::chrono::milliseconds limit = 30s) {
        // The count starts at 1 and covers the sheet's whole life: after two refusals, the next
        // submission is number 3. Zero is not allowed, since the index below is count - 1.
        spinUntil([&] { return sheet.answers().size() >= count; }, limit);
        auto answers = sheet.answers();
        // On a timeout this gives a null value, which equals neither kRefused nor kSaved, so the
        // caller's comparison fails instead of reading past the end.
        return answers.size() >= count ? answers[count - 1] : json();
    }
};

// The scriptable server keeps one host key for the whole binary, so that the trust store of one
// test sees the same key from each server it starts.
TestSshServerConfig serverWith(std::map<std::string, std::string> accounts,
                               std::function<ExecReply(const std::string&)> onExec = {}) {
    // Generated on the first call and kept by the static until the program ends; each later
    // configuration copies the same key.
    static const TestHostKey key = TestHostKey::generate();
    TestSshServerConfig config;
    config.hostKey = key;
    config.accounts = std::move(accounts);
    // An empty handler leaves the configuration's own default in place instead of overwriting it
    // with a function that cannot be called.
    if (onExec)
        config.onExec = std::move(onExec);
    return config;
}

// The defaults describe a command that succeeds and writes nothing to its error output, so most
// cases name their output alone.
ExecReply says(std::string out, std::string err = "", int status = 0) {
    return ExecReply{std::move(out), std::move(err), status};
}

using ManageFlow = ManageFlowBase;

// All the cases go through one sheet, one after the other. That shows a refusal leaves the sheet
// usable for the next try, and that the file's bytes are the same after each one.
TEST_F(ManageFlow, EveryRefusedSubmissionShowsItsTextOnTheSheetAndSavesNothing) {
    seed({storedRecord(controller(), "existing.example", "eve", "pw", false)});
    const std::string before = dataBytes();
    // Lets the test end the stalled whoami handler early. It is atomic because the handler can
    // poll it on another thread while the test waits for the alert, and it is declared before the
    // cases that capture it by reference.
    std::atomic<bool> release{false};
    const Form good{"127.0.0.1", "alice", "secret"};
    struct Case {
        const char* name;
        Form form;
        // Empty for cases that start no server: the two blank fields and the address where nothing
        // listens.
        std::optional<TestSshServerConfig> server;
        // The part of the alert text that follows the common first line, "Connexion SSH invalide
        // :".
        std::string reason;
    };
    const auto alice = [](std::function<ExecReply(const std::string&)> onExec) {
        return serverWith({{"alice", "secret"}}, std::move(onExec));
    };
    auto silent = serverWith({{"alice", "secret"}});
    // With no banner delay set, this server is the one whose login has to run into the connection
    // deadline.
    silent.delayBeforeBanner = std::nullopt;
    // The blank host mixes a space, a tab and U+2028, so blankness has to cover Unicode separators
    // too. The two root cases differ by a line end, which must not change the verdict on whoami's
    // output.
    const std::vector<Case> cases = {
        {"blank host", Form{" \t\u2028", "alice", "secret"}, std::nullopt, "L'hôte est obligatoire."},
        {"blank user name", Form{"127.0.0.1", "  ", "secret"}, std::nullopt,
         "Le nom d'utilisateur est obligatoire."},
        {"wrong password", Form{"127.0.0.1", "alice", "faux"}, alice({}),
         "Authentification refusée (identifiant ou mot de passe incorrect)."},
        {"nothing listening", Form{"127.0.0.2", "alice", "secret"}, std::nullopt,
         "Connexion refusée par le serveur (le service SSH est-il démarré ?)."},
        {"whoami says root", good, alice([](const std::string&) { return says("root"); }),
         "L'utilisateur est root mais « Utiliser root » n'est pas coché"},
        {"whoami says root and a line end", good, alice([](const std::string&) { return says("root\n"); }),
         "L'utilisateur est root mais « Utiliser root » n'est pas coché"},
        {"whoami warns", good,
         alice([](const std::string&) { return says("alice\n", "bash: warning: setlocale: LC_ALL\n"); }),
         "La commande « whoami » a écrit sur sa sortie d'erreur : bash: warning: setlocale: LC_ALL"},
        {"whoami fails", good, alice([](const std::string&) { return says("", "", 1); }),
         "La commande « whoami » a échoué (code de sortie 1)."},
        {"login deadline", good, silent, "Délai de connexion dépassé."},
        {"whoami never answers", good, alice([&release](const std::string&) {
             // At most 300 waits of 100 ms, so about 30 s if nothing sets the flag; the client's
             // own time limit has to expire well before that for the alert to be seen.
             for (int i = 0; i < 300 && !release; ++i)
                 std::this_thread::sleep_for(100ms);
             return says("alice\n");
         }),
         "La commande « whoami » n'a pas répondu à temps."},
    };

    int id = 0;
    auto sheet = openSheet("conn:add", json::array(), id);
    ASSERT_TRUE(sheet);
    std::size_t submissions = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so that each case's server is gone before the next case starts
        // its own.
        std::optional<TestSshServer> server;
        if (c.server)
            server.emplace(*c.server);
        submit(*sheet, c.form);
        ++submissions;
        auto alert = waitForAlertWithin(30s);
        ASSERT_TRUE(alert);
        release = true;
        EXPECT_EQ(alert->type, GTK_MESSAGE_ERROR);
        EXPECT_EQ(alert->title, "Erreur");
        EXPECT_EQ(alert->text, "Connexion SSH invalide :\n" + c.reason);
        EXPECT_EQ(alert->parent, sheet->window);
        // The answer is held back while the alert is up. In the third case the page has 2 answers
        // at this point, and gets its third after OK is pressed.
        EXPECT_EQ(sheet->answers().size(), submissions - 1);
        alert->pressOk();
        EXPECT_EQ(answerNumber(*sheet, submissions), kRefused);
        EXPECT_TRUE(sheet->isShown());
        // The button must be enabled again, or the next case's click on it would submit nothing.
        EXPECT_TRUE(sheet->waitFor("!document.getElementById('submit').disabled"));
        EXPECT_EQ(dataBytes(), before);
        release = false;
    }
    // After all the refusals the original conn:add request is still pending; cancelling the sheet
    // is what answers it, with false.
    EXPECT_FALSE(app.answered(main(), id));
    sheet->click("cancel");
    EXPECT_EQ(app.waitForAnswer(main(), id), json(false));
    EXPECT_EQ(dataBytes(), before);
}

TEST_F(ManageFlow, AnAddIsTestedSavedAtTheEndAndEndsTheSheetAfterItsDelay) {
    seed({storedRecord(controller(), "existing.example", "eve", "pw", false)});
    // "Root" is not root: case matters.
    TestSshServer server(
        serverWith({{"alice", "  mot de passe  "}}, [](const std::string&) { return says("Root\n"); }));

    // Long enough that the answer, read from the page on a loaded machine, is seen within it.
    controller().sheetEndDelay = 3s;
    int id = 0;
    auto sheet = openSheet("conn:add", json::array(), id);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Ajouter une connexion SSH");
    EXPECT_EQ(sheet->contentSize(), std::make_pair(800, 369));
    // Host and user name are trimmed before use: "\talice " logs in and is stored as "alice". The
    // password keeps its spaces, as they belong to it.
    submit(*sheet, Form{"  127.0.0.1\n", "\talice ", "  mot de passe  "});
    EXPECT_EQ(answerNumber(*sheet, 1), kSaved);
    // Taken when the answer is seen, not when it was sent, so the printed time can be a little
    // shorter than the configured delay. It is shown for information and not checked.
    const auto saved = std::chrono::steady_clock::now();
    // The sheet stays a moment after the answer, and the request waits for it to end.
    EXPECT_TRUE(sheet->isShown());
    EXPECT_FALSE(app.answered(main(), id));
    ASSERT_TRUE(spinUntil([&] { return !sheet->isShown(); }));
    const auto shownFor = std::chrono::steady_clock::now() - saved;
    std::printf(
        "sheet ended %lld ms after the answer\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(shownFor).count()));
    EXPECT_EQ(app.waitForAnswer(main(), id), json(true));
    EXPECT_TRUE(shownAlerts().empty());

    const auto stored = records();
    // The seeded record keeps index 0 and the new one follows it: an add appends.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].host, "existing.example");
    EXPECT_EQ(stored[1].host, "127.0.0.1");
    EXPECT_EQ(stored[1].username, "alice");
    EXPECT_FALSE(stored[1].useRoot);
    // The record read from the file carries no clear password; the typed one comes back by
    // decrypting its encrypted field.
    EXPECT_EQ(stored[1].password, std::nullopt);
    EXPECT_EQ(decrypted(controller(), stored[1]), "  mot de passe  ");
    // A single password attempt and a single command: the login test logs in once, runs whoami,
    // and does not repeat either for the save.
    ASSERT_EQ(server.passwordAttempts().size(), 1u);
    EXPECT_EQ(server.passwordAttempts()[0].user, "alice");
    EXPECT_EQ(server.passwordAttempts()[0].password, "  mot de passe  ");
    EXPECT_EQ(server.execCommands(), std::vector<std::string>{"whoami"});
    // The test connection is closed without anyone waiting for it.
    EXPECT_TRUE(spinUntil([&] { return server.connectionsOpen() == 0; }, 10s));
}

TEST_F(ManageFlow, UseRootLogsInAsRootRunsNoCommandAndMayKeepAnEmptyUserName) {
    TestSshServer server(serverWith({{"root", ""}}));
    int id = 0;
    auto sheet = openSheet("conn:add", json::array(), id);
    ASSERT_TRUE(sheet);
    // User name and password are both left empty, with the root box checked. The same empty name
    // without the box is refused in the test of refused submissions.
    submit(*sheet, Form{"127.0.0.1", "", "", true});
    EXPECT_EQ(answerNumber(*sheet, 1), kSaved);
    EXPECT_EQ(app.waitForAnswer(main(), id), json(true));
    // The expected list is built as long as the real one, so the check holds for however many
    // names the server saw, provided each is "root".
    EXPECT_EQ(server.userNames(), std::vector<std::string>(server.userNames().size(), "root"));
    EXPECT_TRUE(server.execCommands().empty());
    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u);
    // The name is stored as typed, empty, although the login used "root"; an empty password is
    // likewise stored as an empty encrypted field.
    EXPECT_EQ(stored[0].username, "");
    EXPECT_TRUE(stored[0].useRoot);
    EXPECT_EQ(stored[0].encrypted, "");
}

TEST_F(ManageFlow, AnEditReplacesTheFirstRecordWithItsHostAndUserNameInPlace) {
    // The first and the edited record share host and user name but not the root flag, so they have
    // different keys.
    const auto first = storedRecord(controller(), "127.0.0.1", "alice", "ancien un", true);
    const auto other = storedRecord(controller(), "other.example", "bob", "pw", false);
    const auto edited = storedRecord(controller(), "127.0.0.1", "alice", "ancien deux", false);
    seed({first, other, edited});
    fillLiveConnections(controller());
    TestSshServer server(
        serverWith({{"alicia", "nouveau"}}, [](const std::string&) { return says("alicia\n"); }));

    int id = 0;
    auto sheet = openSheet("conn:edit", json::array({keyOf(edited)}), id);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Modifier une connexion SSH");
    // The sheet starts from the record at index 2, whose full key was sent: its password is
    // "ancien deux" and its box is unchecked.
    EXPECT_EQ(
        sheet->run("return ['host', 'username', 'password'].map(id => document.getElementById(id).value)"
                   ".concat([document.getElementById('useRoot').checked]);"),
        json::array({"127.0.0.1", "alice", "ancien deux", false}));
    submit(*sheet, Form{"127.0.0.1", "alicia", "nouveau", false});
    EXPECT_EQ(answerNumber(*sheet, 1), kSaved);
    EXPECT_EQ(app.waitForAnswer(main(), id), json(true));

    const auto stored = records();
    ASSERT_EQ(stored.size(), 3u);
    // The save lands on index 0, the first record with the old host and user name, whatever its
    // root flag. The record the sheet was opened from stays as it was at index 2.
    EXPECT_EQ(stored[0].username, "alicia");
    EXPECT_FALSE(stored[0].useRoot);
    EXPECT_EQ(decrypted(controller(), stored[0]), "nouveau");
    EXPECT_EQ(stored[1], other);
    EXPECT_EQ(stored[2], edited);
}

// Saving fails after a good login test: the error's own text alone, and the sheet stays.
TEST_F(ManageFlow, ASaveThatFailsShowsTheErrorAloneAndKeepsTheSheet) {
    const auto edited = storedRecord(controller(), "127.0.0.1", "alice", "pw", false);
    TestSshServer server(serverWith({{"alice", "pw"}}, [](const std::string&) { return says("alice\n"); }));
    const fs::path folder = controller().dataFile.parent_path();

    struct Case {
        const char* name;
        const char* request;
    };
    // Two ways for the save itself to fail once the login test has passed: the record to replace
    // has gone from the file, or the folder cannot be written.
    for (const Case& c :
         {Case{"edited record removed meanwhile", "conn:edit"}, Case{"read-only data folder", "conn:add"}}) {
        SCOPED_TRACE(c.name);
        seed({edited});
        fillLiveConnections(controller());
        std::string expected = "Connexion à modifier introuvable.";
        // Lives for one pass of the loop, so the folder is writable again when the next case seeds
        // it.
        ScopedMount readOnly;
        if (std::string(c.request) == "conn:edit") {
            // The live connections were filled before this second seed, so the sheet can still
            // open on a record that the file no longer holds.
            seed({storedRecord(controller(), "autre.example", "bob", "pw", false)});
        } else {
            ScopedMount::readOnly(readOnly, folder);
            try {
                // A direct save fails for the same reason as the sheet's will, and its message
                // becomes the expected alert text. No wording from the system has to be written
                // into the test.
                controller().store->save(records());
                ADD_FAILURE() << "the read-only folder took a write";
            } catch (const std::exception& e) {
                expected = e.what();
            }
        }
        // Taken after the last seed, so it describes the file as the failed save must leave it.
        const std::string before = dataBytes();
        int id = 0;
        auto sheet = openSheet(c.request, json::array({keyOf(edited)}), id);
        ASSERT_TRUE(sheet);
        submit(*sheet, Form{"127.0.0.1", "alice", "pw"});
        auto alert = waitForAlertWithin(30s);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "Erreur");
        EXPECT_EQ(alert->type, GTK_MESSAGE_ERROR);
        EXPECT_EQ(alert->text, expected);
        EXPECT_EQ(alert->parent, sheet->window);
        alert->pressOk();
        EXPECT_EQ(answerNumber(*sheet, 1), kRefused);
        // What the refusal set going on the loop has run by now.
        ASSERT_TRUE(settleLoop());
        EXPECT_TRUE(sheet->isShown());
        EXPECT_EQ(dataBytes(), before);
        // Ends the sheet through the page's own close message, where other tests press the cancel
        // button; the request is answered false either way.
        sheet->run("vyr.send('win:close'); return true;");
        EXPECT_EQ(app.waitForAnswer(main(), id), json(false));
    }
}

TEST_F(ManageFlow, ASubmissionFromAPageWithoutAnAddEditSheetIsRefusedQuietly) {
    // Sent by the main page, which has no sheet behind it. The answer is a plain refusal, and no
    // alert is raised.
    const int id = app.request(main(), "manage:submit", json::array({{{"host", "127.0.0.1"}}}));
    EXPECT_EQ(app.waitForAnswer(main(), id), json({{"ok", false}}));
    EXPECT_TRUE(shownAlerts().empty());
}

TEST_F(ManageFlow, RemovalDropsEveryEqualRecordAndIgnoresUnknownKeys) {
    const auto dropped = storedRecord(controller(), "h.example", "ann", "pw", false);
    const auto kept = storedRecord(controller(), "k.example", "bob", "pw", false);
    const auto otherFlag = storedRecord(controller(), "h.example", "ann", "pw", true);
    // The dropped record is seeded twice, at indexes 0 and 2, and both must go. The last record
    // differs from it by the root flag alone and must stay.
    seed({dropped, kept, dropped, otherFlag});
    fillLiveConnections(controller());

    // The key is written by hand with \x01 between its fields. The literal is split before "false"
    // because a hex escape takes every hex digit that follows, and would swallow the "fa".
    int id = app.request(main(), "conn:remove",
                         json::array({"inconnue\x01x\x01"
                                      "false"}));
    EXPECT_EQ(app.waitForAnswer(main(), id), json(false));
    id = app.request(main(), "conn:remove", json::array({keyOf(dropped)}));
    EXPECT_EQ(app.waitForAnswer(main(), id), json(true));
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_EQ(records(), (std::vector<store::ConnectionModel>{kept, otherFlag}));
}

// Keys compare under canonical equivalence: a page may send "é" as "e" and a combining acute.
TEST_F(ManageFlow, EditAndRemovalFindAKeySentDecomposed) {
    const auto record = storedRecord(controller(), "caf\u00e9.example", "ren\u00e9", "pw", false);
    seed({record});
    fillLiveConnections(controller());
    // Here "é" is two code points, U+0065 and U+0301, where the stored record has the single
    // U+00E9.
    const std::string decomposed = store::Store::duplicateKey("cafe\u0301.example", "rene\u0301", false);
    // Makes sure that an exact lookup misses this key; otherwise the test would pass without any
    // equivalence being applied.
    ASSERT_FALSE(controller().liveConns.contains(decomposed));

    int id = 0;
    auto sheet = openSheet("conn:edit", json::array({decomposed}), id);
    ASSERT_TRUE(sheet);
    // The sheet shows the host as it is stored, in its composed form, not as the page sent it.
    EXPECT_EQ(sheet->run("return document.getElementById('host').value;"), json("caf\u00e9.example"));
    sheet->run("vyr.send('win:close'); return true;");
    EXPECT_EQ(app.waitForAnswer(main(), id), json(false));

    id = app.request(main(), "conn:remove", json::array({decomposed}));
    EXPECT_EQ(app.waitForAnswer(main(), id), json(true));
    EXPECT_TRUE(records().empty());
}

TEST_F(ManageFlow, ARemovalThatCannotBeWrittenShowsItsAlertOnTheMainWindow) {
    const auto record = storedRecord(controller(), "h.example", "ann", "pw", false);
    seed({record});
    fillLiveConnections(controller());
    const std::string before = dataBytes();
    ScopedMount readOnly;
    ScopedMount::readOnly(readOnly, controller().dataFile.parent_path());
    std::string reason;
    try {
        // Fails on the read-only folder and gives the message the alert must repeat after its own
        // first line. The assertion below stops the test if the write went through.
        controller().store->save({});
    } catch (const std::exception& e) {
        reason = e.what();
    }
    ASSERT_FALSE(reason.empty());

    const int id = app.request(main(), "conn:remove", json::array({keyOf(record)}));
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Erreur");
    EXPECT_EQ(alert->type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(alert->text, "Impossible de supprimer la connexion SSH :\n" + reason);
    EXPECT_EQ(alert->parent, mainWindow());
    // The request waits for the alert to be dismissed; its false answer comes after OK is pressed.
    EXPECT_FALSE(app.answered(main(), id));
    alert->pressOk();
    EXPECT_EQ(app.waitForAnswer(main(), id), json(false));
    EXPECT_EQ(dataBytes(), before);
}

using ManageFlowOpenSsh = WithOpenSsh<ManageFlowBase>;

TEST_F(ManageFlowOpenSsh, TheTestAccountIsTestedAndSaved) {
    int id = 0;
    auto sheet = openSheet("conn:add", json::array(), id);
    ASSERT_TRUE(sheet);
    submit(*sheet, Form{"127.0.0.1", OpenSshServer::kUser, "faux"});
    auto alert = waitForAlertWithin(30s);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text,
              "Connexion SSH invalide :\nAuthentification refusée (identifiant ou mot de passe incorrect).");
    alert->pressOk();
    EXPECT_EQ(answerNumber(*sheet, 1), kRefused);
    // Nothing was seeded in this test, so a refused login must not even create the data file.
    EXPECT_FALSE(fs::exists(controller().dataFile));

    submit(*sheet, Form{"127.0.0.1", OpenSshServer::kUser, OpenSshServer::kPassword});
    // The second answer on the same sheet: a wrong password can be corrected and submitted again
    // without reopening it.
    EXPECT_EQ(answerNumber(*sheet, 2), kSaved);
    EXPECT_EQ(app.waitForAnswer(main(), id), json(true));
    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].host, "127.0.0.1");
    EXPECT_EQ(stored[0].username, OpenSshServer::kUser);
    EXPECT_EQ(decrypted(controller(), stored[0]), OpenSshServer::kPassword);
}

TEST_F(ManageFlowOpenSsh, AnAddedConnectionIsListedAfterConnLoad) {
    int id = 0;
    auto sheet = openSheet("conn:add", json::array(), id);
    ASSERT_TRUE(sheet);
    submit(*sheet, Form{"127.0.0.1", OpenSshServer::kUser, OpenSshServer::kPassword});
    ASSERT_EQ(app.waitForAnswer(main(), id), json(true));
    const int load = app.request(main(), "conn:load");
    auto list = app.waitForAnswer(main(), load);
    // The pointer-like check comes first, so a missing answer fails here instead of being
    // dereferenced.
    ASSERT_TRUE(list && list->is_array() && list->size() == 1);
    const std::string key = store::Store::duplicateKey("127.0.0.1", OpenSshServer::kUser, false);
    EXPECT_EQ((*list)[0]["key"], key);
    EXPECT_EQ((*list)[0]["host"], "127.0.0.1");
    EXPECT_EQ((*list)[0]["status"], "online");
    // Loading also fills the live connections under the same key, with the password decrypted and
    // ready for use.
    ASSERT_TRUE(controller().liveConns.contains(key));
    EXPECT_EQ(controller().liveConns.at(key).password, OpenSshServer::kPassword);
}

} // namespace
} // namespace vyr::testing
