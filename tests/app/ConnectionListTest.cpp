// The connection list with its reachability polling, through the real main page, against the
// scriptable test server on 127.0.0.1:22 and slow stand-in hosts on other loopback addresses.

#include "platform/files/Sibling.h"
#include "store/SecretCipher.h"
#include "store/Store.h"
#include "tests/app/AppHarness.h"
#include "tests/app/ListPages.h"
#include "tests/app/LoopBarriers.h"
#include "tests/app/SlowHost.h"
#include "tests/ssh/support/TestSshServer.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace vyr::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using store::ConnectionModel;

// Maps each login name to the one password the server takes for it; the rest of the configuration
// keeps its defaults.
TestSshServerConfig serverWith(std::map<std::string, std::string> accounts) {
    TestSshServerConfig config;
    config.accounts = std::move(accounts);
    return config;
}

// Builds one row of the "conn:load" answer. Tests compare the whole object, so a field too many,
// such as a password, fails them as surely as a missing one.
json item(const std::string& host, const std::string& username, bool useRoot, const std::string& key,
          const std::string& status) {
    return json{
        {"key", key}, {"host", host}, {"username", username}, {"useRoot", useRoot}, {"status", status}};
}

// The optional is empty when no answer came, and an empty optional equals no json value, so a test
// that compares the result directly also catches a request left unanswered.
std::optional<json> loadList(AppHarness& app) {
    web::WebPage& page = *app.controller->mainPage;
    return app.waitForAnswer(page, app.request(page, "conn:load"));
}

class ConnectionListTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so tests can use mainPage
    // without checking it.
    void SetUp() override { ASSERT_TRUE(app.startAndShowMain()); }

    // The fixture outlives the locals of a test body: at the end of a test its server and slow
    // hosts go first, while pollers may still be running.
    AppHarness app;
};

TEST_F(ConnectionListTest, AnswersInFileOrderWhateverOrderTheProbesFinishIn) {
    TestSshServer server(serverWith({{"alice", "pw-alice"}}));
    // The first record's probe finishes last, the last record's first.
    SlowHost slowest("127.0.0.2", 2000ms, SlowHost::Then::relay);
    SlowHost slower("127.0.0.3", 1000ms, SlowHost::Then::relay);
    seedConnections(*app.controller, {storedRecord("127.0.0.2", "alice", "pw-alice"),
                                      storedRecord("127.0.0.3", "alice", "wrong"),
                                      storedRecord("127.0.0.4", "alice", "pw-alice")});

    ASSERT_TRUE(reloadMainPage(app));
    EXPECT_EQ(shownRows(*app.controller->mainPage), json::parse(R"([
        {"title": "alice@127.0.0.2", "state": "online"},
        {"title": "alice@127.0.0.3", "state": "error"},
        {"title": "alice@127.0.0.4", "state": "offline"}])"));

    EXPECT_EQ(loadList(app), json::array({
                                 item("127.0.0.2", "alice", false, keyOf("127.0.0.2", "alice"), "online"),
                                 item("127.0.0.3", "alice", false, keyOf("127.0.0.3", "alice"), "error"),
                                 item("127.0.0.4", "alice", false, keyOf("127.0.0.4", "alice"), "offline"),
                             }));
    auto& controller = *app.controller;
    EXPECT_EQ(controller.order,
              (std::vector<std::string>{keyOf("127.0.0.2", "alice"), keyOf("127.0.0.3", "alice"),
                                        keyOf("127.0.0.4", "alice")}));
    // The list was loaded more than once by now; one entry per key shows that a load replaces the
    // earlier pollers and states instead of adding to them.
    EXPECT_EQ(controller.statusCache.size(), 3u);
    EXPECT_EQ(controller.pollers.size(), 3u);
}

TEST_F(ConnectionListTest, TheFirstRecordOfAKeyWins) {
    // Nothing listens: every probe is refused at once.
    seedConnections(*app.controller,
                    {
                        storedRecord("  LocalHost \n", "bob", "first"),
                        storedRecord("localhost", "bob", "second"),             // same key
                        storedRecord("localhost", "bob\xE2\x80\xA8", "third"),  // U+2028 trimmed: same key
                        storedRecord("localhost", "bob", "root", true),         // use root: another key
                        storedRecord("localhost", "Bob", "capital"),            // user case kept: another key
                        storedRecord("caf\xC3\xA9.invalid", "bob", "composed"), // é precomposed
                        storedRecord("cafe\xCC\x81.invalid", "bob", "decomposed") // e + U+0301: same key
                    });

    // Seven records make four keys. Records 1, 4, 5 and 6 are the first of theirs and stay in file
    // order; 2 and 3 repeat the key of 1, and 7 that of 6.
    const auto answer = loadList(app);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 4u) << answer->dump();
    // The row keeps the host as the file spells it, blanks and capitals included, while its key
    // comes from the trimmed, lower-case form.
    EXPECT_EQ((*answer)[0], item("  LocalHost \n", "bob", false, keyOf("localhost", "bob"), "offline"));
    EXPECT_EQ((*answer)[1], item("localhost", "bob", true, keyOf("localhost", "bob", true), "offline"));
    EXPECT_EQ((*answer)[2], item("localhost", "Bob", false, keyOf("localhost", "Bob"), "offline"));
    EXPECT_EQ((*answer)[3]["host"], "caf\xC3\xA9.invalid");

    // The answer carries no password, so which duplicate won shows here, in the password kept
    // under each key. Each seeded record has its own, which makes the winner recognisable.
    auto& conns = app.controller->liveConns;
    EXPECT_EQ(conns.at(keyOf("localhost", "bob")).password, "first");
    EXPECT_EQ(conns.at(keyOf("localhost", "bob", true)).password, "root");
    // Takes the key from the answer, so the test does not depend on which of the two spellings of
    // the accented host the key is made of.
    EXPECT_EQ(conns.at((*answer)[3]["key"].get<std::string>()).password, "composed");
}

TEST_F(ConnectionListTest, PasswordsFollowTheDecryptAndLegacyRules) {
    // The account "undecryptable" would accept the legacy password, so its "error" below proves
    // that the legacy one was not tried in place of the sealed text that did not open. "nothing"
    // has a password, so that an empty one is refused.
    TestSshServer server(serverWith({{"sealed", "s3cret"},
                                     {"undecryptable", "legacy"},
                                     {"emptysealed", "legacy"},
                                     {"legacyonly", "legacy"},
                                     {"nothing", "x"}}));
    const struct {
        const char* user;
        std::optional<std::string> legacy;
        std::optional<std::string> encrypted;
        const char* password;
        const char* state;
    } cases[] = {
        {"sealed", std::nullopt, sealed("s3cret"), "s3cret", "online"},
        {"undecryptable", "legacy", "mac1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "", "error"},
        {"emptysealed", "legacy", "", "legacy", "online"},
        {"legacyonly", "legacy", std::nullopt, "legacy", "online"},
        {"nothing", std::nullopt, std::nullopt, "", "error"},
    };
    std::vector<ConnectionModel> records;
    for (const auto& c : cases)
        records.emplace_back("127.0.0.1", c.user, c.legacy, c.encrypted, false);
    seedConnections(*app.controller, records);

    const auto answer = loadList(app);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].user);
        EXPECT_EQ(app.controller->liveConns.at(keyOf("127.0.0.1", cases[i].user)).password,
                  cases[i].password);
        EXPECT_EQ((*answer)[i]["status"], cases[i].state);
    }
}

TEST_F(ConnectionListTest, AStoreThatCannotLoadShowsTheAlertAndAnswersAnEmptyList) {
    seedConnections(*app.controller, {storedRecord("127.0.0.1", "alice", "pw")});
    ASSERT_EQ(loadList(app)->size(), 1u);
    // A copy of the handle, since the failed load empties the map; the copy still tells what
    // became of the task.
    const auto runningPoller = app.controller->pollers.begin()->second;

    // A legacy password makes the store rewrite the file, and the rewrite fails.
    seedConnections(*app.controller, {ConnectionModel("127.0.0.1", "alice", "legacy", std::nullopt, false)});
    // This is the path the store writes to before it replaces the data file. A folder there stops
    // the rewrite, and the folder inside it means that removing an empty directory would not help
    // either.
    auto sibling = app.controller->dataFile;
    sibling += ".tmp";
    std::filesystem::create_directories(sibling / "inside");

    web::WebPage& page = *app.controller->mainPage;
    // Sent without waiting for the answer, because the answer comes after the alert is closed and
    // loadList would block on it.
    const int id = app.request(page, "conn:load");
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Erreur");
    EXPECT_EQ(alert->type, GTK_MESSAGE_ERROR);
    // The stale sibling in the way cannot be removed: a folder.
    EXPECT_EQ(alert->text, "Lecture des connexions impossible :\nImpossible de supprimer « " +
                               sibling.string() + " » : Is a directory.");
    EXPECT_EQ(alert->parent, page.window().gtkWindow());
    // An answer sent before the alert's end would have left by now, ahead of the script that
    // looks for it.
    ASSERT_TRUE(settleLoop());
    EXPECT_FALSE(app.answered(page, id));
    alert->pressOk();
    EXPECT_EQ(app.waitForAnswer(page, id), json::array());
    // The failed load also clears what the earlier good load left. Cancelling is a request: the
    // task ends at some later turn of the main loop, hence the wait for isFinished.
    EXPECT_TRUE(app.controller->pollers.empty());
    EXPECT_TRUE(app.controller->liveConns.empty());
    EXPECT_TRUE(runningPoller.isCancelled());
    EXPECT_TRUE(spinUntil([&] { return runningPoller.isFinished(); }));
}

TEST_F(ConnectionListTest, ASaveGivesUpWhileAnotherCopyHoldsTheSiblingAndLosesNothing) {
    // A legacy password makes the store rewrite the file.
    seedConnections(*app.controller, {ConnectionModel("127.0.0.1", "alice", "legacy", std::nullopt, false)});
    const auto dataFile = app.controller->dataFile;
    const auto before = readFile(dataFile);
    // This process plays another copy of the program, stopped half-way through its own save.
    const auto sibling = files::siblingOf(dataFile);
    // Held in a variable to the end of the test, so that the claim outlasts the 3 seconds the
    // store waits before it gives up.
    const auto held = files::claimSibling(sibling);
    writeFile(sibling, "half written");

    web::WebPage& page = *app.controller->mainPage;
    const int id = app.request(page, "conn:load");
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text, "Lecture des connexions impossible :\nImpossible de créer « " + sibling.string() +
                               " » : une autre écriture dans son dossier dure depuis plus de 3 secondes.");
    alert->pressOk();
    EXPECT_EQ(app.waitForAnswer(page, id), json::array());
    EXPECT_EQ(readFile(dataFile), before);
    EXPECT_EQ(readFile(sibling), "half written");
}

// A cipher that cannot seal anything, and fails in a way of its choosing.
class FailingCipher : public store::SecretCipher {
  public:
    explicit FailingCipher(std::function<void()> fail) : fail(std::move(fail)) {}
    // The callback is meant to throw; the return is reached just when it comes back normally.
    std::string encrypt(std::string_view) override {
        fail();
        return {};
    }
    std::string decrypt(std::string_view) override { return {}; }
    // Runs the work on the spot, with no key to fetch first. The co_return makes the function a
    // coroutine, which its task type requires.
    tasks::Task<void> withKey(std::function<void()> work) override {
        work();
        co_return;
    }

  private:
    std::function<void()> fail;
};

// An error without a text of its own shows the generic description, as in the other flows.
TEST_F(ConnectionListTest, AStoreFailureWithoutATextOfItsOwnShowsTheGenericDescription) {
    // Derives from nothing, so a handler for std::exception does not catch it; it takes a
    // catch-all to turn it into an alert.
    struct NotAStandardError {};
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"an error with an empty text", [] { throw std::runtime_error(""); }},
        {"not a standard error", [] { throw NotAStandardError{}; }},
    };
    web::WebPage& page = *app.controller->mainPage;
    for (const auto& [name, fail] : cases) {
        SCOPED_TRACE(name);
        // The legacy password makes the store encrypt it while reading.
        seedConnections(*app.controller,
                        {ConnectionModel("127.0.0.1", "alice", "legacy", std::nullopt, false)});
        // A new store per round, on the data file just seeded, so each round meets its own failure
        // while it encrypts the legacy password.
        app.controller->store =
            std::make_shared<store::Store>(app.controller->dataFile, std::make_shared<FailingCipher>(fail));
        const int id = app.request(page, "conn:load");
        auto alert = waitForAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "Erreur");
        EXPECT_EQ(alert->text, "Lecture des connexions impossible :\nL'opération n'a pas pu aboutir.");
        alert->pressOk();
        EXPECT_EQ(app.waitForAnswer(page, id), json::array());
    }
}

TEST_F(ConnectionListTest, ADamagedOrEmptyFileListsNothingWithoutAnAlert) {
    for (const char* content : {"[", ""}) {
        SCOPED_TRACE(content);
        // The stream is a temporary: it empties the file, writes, and closes at the end of the
        // statement, so the content is in place before the request reads it.
        std::ofstream(app.controller->dataFile) << content;
        EXPECT_EQ(loadList(app), json::array());
        EXPECT_TRUE(shownAlerts().empty());
        EXPECT_TRUE(app.controller->pollers.empty());
    }
}

// Polling: 5 s between probes of each connection.
TEST_F(ConnectionListTest, AStateChangeReachesTheMainPageAndTheShellWindowOnceWithinOnePoll) {
    TestSshServer server(serverWith({{"alice", "pw-alice"}, {"bob", "pw-bob"}}));
    seedConnections(*app.controller, {storedRecord("127.0.0.1", "alice", "pw-alice"),
                                      storedRecord("127.0.0.1", "bob", "pw-bob")});
    ASSERT_TRUE(reloadMainPage(app));
    web::WebPage& mainPage = *app.controller->mainPage;
    ASSERT_EQ(shownRows(mainPage)[0]["state"], "online");

    // Opens a shell for alice alone: the shell page must then hear of alice's changes and not of
    // bob's.
    clickOpen(mainPage, 0);
    const auto alice = keyOf("127.0.0.1", "alice");
    const auto bob = keyOf("127.0.0.1", "bob");
    ASSERT_TRUE(spinUntil([&] { return app.controller->shellPages.contains(alice); }));
    auto shellPage = app.controller->shellPages.at(alice);
    ASSERT_TRUE(spinUntil([&] { return shellPage->window().isVisible(); }));
    // The class shows that the page has received its first state. Recording starts after that, so
    // the first state is not counted as a change.
    ASSERT_TRUE(spinUntil([&] {
        return evaluate(*shellPage,
                        "return document.getElementById('connection').classList.contains('state-online');")
                   .value_or(false) == true;
    }));
    recordStatusEvents(mainPage);
    recordStatusEvents(*shellPage);

    server.stopListening();
    const json offline =
        json::array({{{"key", alice}, {"state", "offline"}}, {{"key", bob}, {"state", "offline"}}});
    // The pollers run independently, so their events come in either order. Sorting compares the
    // "key" fields first and puts alice before bob, as the expected arrays have them.
    const auto eventsOf = [](web::WebPage& page) {
        auto events = statusEvents(page);
        std::sort(events.begin(), events.end());
        return events;
    };
    EXPECT_TRUE(spinUntil([&] { return eventsOf(mainPage).size() == 2; }, 10s));
    spinFor(6s); // one more poll finds the same state and sends nothing
    EXPECT_EQ(eventsOf(mainPage), offline);
    EXPECT_EQ(statusEvents(*shellPage), json::array({{{"key", alice}, {"state", "offline"}}}));
    EXPECT_EQ(shownRows(mainPage)[0]["state"], "offline");

    recordStatusEvents(mainPage);
    recordStatusEvents(*shellPage);
    server.listenAgain();
    EXPECT_TRUE(spinUntil([&] { return eventsOf(mainPage).size() == 2; }, 10s));
    // Each poller probes again and then once more: it starts a probe only after the result of the
    // one before was handled, so by the second, the first has found the same state. Every probe
    // logs in with its account's name.
    const auto logins = [&](const std::string& user) {
        const auto names = server.userNames();
        return std::count(names.begin(), names.end(), user);
    };
    const auto aliceLogins = logins("alice");
    const auto bobLogins = logins("bob");
    EXPECT_TRUE(
        spinUntil([&] { return logins("alice") >= aliceLogins + 2 && logins("bob") >= bobLogins + 2; }, 20s));
    ASSERT_TRUE(settleLoop());
    EXPECT_EQ(eventsOf(mainPage),
              json::array({{{"key", alice}, {"state", "online"}}, {{"key", bob}, {"state", "online"}}}));
    EXPECT_EQ(statusEvents(*shellPage), json::array({{{"key", alice}, {"state", "online"}}}));
    EXPECT_EQ(shownRows(mainPage)[0]["state"], "online");
}

TEST_F(ConnectionListTest, AReloadDuringAPollDropsThePollsResultAndReplacesEveryPoller) {
    TestSshServer server(serverWith({{"alice", "pw-alice"}}));
    SlowHost host("127.0.0.2", 0ms, SlowHost::Then::relay);
    seedConnections(*app.controller, {storedRecord("127.0.0.2", "alice", "pw-alice")});
    // Without an answer, indexing the null json yields null again, which differs from "online":
    // the test fails here instead of crashing.
    ASSERT_EQ(loadList(app).value_or(json())[0]["status"], "online");
    web::WebPage& mainPage = *app.controller->mainPage;
    recordStatusEvents(mainPage);
    const auto oldPoller = app.controller->pollers.begin()->second;

    // The next poll's probe hangs for 3 s and then finds the host gone.
    host.behave(3000ms, SlowHost::Then::close);
    // Read after the change of behaviour: a higher count means that a poll's probe has connected
    // and is now hanging. The 8 s leave room for the 5 s pause before it.
    const int before = host.accepted();
    ASSERT_TRUE(spinUntil([&] { return host.accepted() > before; }, 8s));
    const auto answer = loadList(app);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[0]["status"], "offline");

    EXPECT_TRUE(oldPoller.isCancelled());
    EXPECT_TRUE(spinUntil([&] { return oldPoller.isFinished(); }));
    // The old poller has ended, so whatever its poll would have sent is already in the page.
    ASSERT_TRUE(settleLoop());
    // The page learned the new state from the reload's answer, so an event here would be the old
    // poll's result, which has to be dropped.
    EXPECT_EQ(statusEvents(mainPage), json::array());
    ASSERT_EQ(app.controller->pollers.size(), 1u);
    EXPECT_FALSE(app.controller->pollers.begin()->second.isCancelled());
    EXPECT_FALSE(app.controller->pollers.begin()->second.isFinished());
}

TEST_F(ConnectionListTest, ClosingTheMainWindowStopsEveryPollerAndQuits) {
    seedConnections(*app.controller,
                    {storedRecord("127.0.0.1", "alice", "pw"), storedRecord("127.0.0.1", "bob", "pw")});
    ASSERT_EQ(loadList(app)->size(), 2u);
    // Copies of the handles, because closing the window clears the map before the tasks can be
    // asked whether they ended.
    std::vector<tasks::TaskHandle> running;
    for (const auto& [key, poller] : app.controller->pollers)
        running.push_back(poller);

    // Goes the way of the window's close button; GTK delivers the close from the main loop, so the
    // quit is waited for.
    gtk_window_close(app.controller->mainPage->window().gtkWindow());
    EXPECT_TRUE(spinUntil([&] { return app.terminations == 1; }));
    EXPECT_TRUE(app.controller->pollers.empty());
    for (const auto& poller : running)
        EXPECT_TRUE(spinUntil([&] { return poller.isFinished(); }));
}

} // namespace
} // namespace vyr::testing
