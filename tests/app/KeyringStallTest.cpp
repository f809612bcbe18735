// The list against a keyring that never answers: a Secret Service that holds its name on a bus
// of the test's own and keeps every call. The windows must stay live while the key is fetched,
// the fetch must give up with the keyring's text, and one load must ask the keyring once.

#include "store/KeychainCipher.h"
#include "store/Store.h"
#include "store/StrictBase64.h"
#include "tests/app/AppHarness.h"
#include "tests/app/ListPages.h"
#include "tests/store/StalledSecretService.h"
#include "tests/support/ChildTest.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/LoopTicks.h"
#include "tests/support/TempDir.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace vyr::testing {
namespace {

using namespace std::chrono_literals;
using store::ConnectionModel;

constexpr const char* kRole = "stalled-keyring";
constexpr const char* kUnavailableText =
    "Le trousseau macOS (Keychain) est indisponible (code -25291) : impossible de chiffrer le mot de passe.";

// The key fetch gives up after kKeyringTimeLimit (5 s); a timer of 100 ms on a loop that keeps
// turning fires about 50 times meanwhile, and a loop held by the fetch not once. A fifth of that
// leaves room for a loaded machine.
constexpr auto kTick = 100ms;
constexpr int kTicksOfALiveLoop = 10;

// A stored password that needs the key to open: "mac1:" and a box long enough to try.
std::string needsTheKey() {
    return "mac1:" + store::strictBase64Encode(std::string(40, 'x'));
}

// Runs the child test `name` on a session bus of its own, with a data folder of its own.
void runStalled(const std::string& name) {
    TempDir data;
    const auto result =
        runChild("KeyringStallChild." + name, kRole, {"timeout", "300", "dbus-run-session", "--"},
                 {"XDG_DATA_HOME=" + data.path().string()});
    expectChildPassed(result);
}

} // namespace

// Start-up: the main page asks for the list as soon as its script runs, and three stored
// passwords need the key.
TEST(KeyringStallChild, StartUpStaysLiveAndAsksTheKeyringOncePerLoad) {
    if (!inChild(kRole))
        GTEST_SKIP() << "runs in a child process";
    StalledSecretService keyring;
    ASSERT_TRUE(keyring.owned());
    AppHarness app;
    seedBeforeStart({ConnectionModel("127.0.0.1", "alice", std::nullopt, needsTheKey(), false),
                     ConnectionModel("127.0.0.1", "bob", std::nullopt, needsTheKey(), false),
                     ConnectionModel("127.0.0.1", "carol", std::nullopt, needsTheKey(), false)});

    // The tables fill only once the key fetch has ended.
    LoopTicks ticks(kTick, [&] { return keyring.sessionsAsked() > 0 && app.controller->liveConns.empty(); });
    // Before the list answers, the window shows: the loop is free while the key is fetched.
    EXPECT_TRUE(app.startAndShowMain());
    ASSERT_TRUE(spinUntil([&] { return shownRows(*app.controller->mainPage).size() == 3; }, 30s));
    EXPECT_GE(ticks.count(), kTicksOfALiveLoop);
    EXPECT_EQ(keyring.sessionsAsked(), 1);
    // Undecryptable passwords read as empty, without an alert.
    for (const auto& [key, conn] : app.controller->liveConns)
        EXPECT_EQ(conn.password, "") << key;
    EXPECT_TRUE(shownAlerts().empty());

    // The failure was not cached: the next load asks again, once.
    ASSERT_TRUE(reloadMainPage(app));
    EXPECT_EQ(keyring.sessionsAsked(), 2);
    EXPECT_EQ(shownRows(*app.controller->mainPage).size(), 3u);
}

TEST(KeyringStall, StartUpStaysLiveAndAsksTheKeyringOncePerLoad) {
    runStalled("StartUpStaysLiveAndAsksTheKeyringOncePerLoad");
}

// A legacy password to encrypt: the load fails with the keyring's text after the time limit.
TEST(KeyringStallChild, ALoadThatMustEncryptShowsTheKeyringAlert) {
    if (!inChild(kRole))
        GTEST_SKIP() << "runs in a child process";
    StalledSecretService keyring;
    ASSERT_TRUE(keyring.owned());
    AppHarness app;
    const auto dataFile =
        seedBeforeStart({ConnectionModel("127.0.0.1", "alice", "ancien", std::nullopt, false),
                         ConnectionModel("127.0.0.1", "bob", "ancien", std::nullopt, false)});
    const auto before = contentOf(dataFile);

    LoopTicks ticks(kTick, [&] { return keyring.sessionsAsked() > 0 && shownAlerts().empty(); });
    // Before the list answers, the window shows: the loop is free while the key is fetched.
    EXPECT_TRUE(app.startAndShowMain());
    ASSERT_TRUE(spinUntil([] { return !shownAlerts().empty(); }, 30s));
    const auto alert = shownAlerts().front();
    EXPECT_EQ(alert.title, "Erreur");
    EXPECT_EQ(alert.text, std::string("Lecture des connexions impossible :\n") + kUnavailableText);
    EXPECT_GE(ticks.count(), kTicksOfALiveLoop);
    EXPECT_EQ(keyring.sessionsAsked(), 1);
    EXPECT_EQ(contentOf(dataFile), before);
    alert.pressOk();
    ASSERT_TRUE(spinUntil([&] {
        return evaluate(*app.controller->mainPage, "return document.getElementById('loading').hidden;")
                   .value_or(false) == true;
    }));
    EXPECT_EQ(shownRows(*app.controller->mainPage), nlohmann::json::array());
}

TEST(KeyringStall, ALoadThatMustEncryptShowsTheKeyringAlert) {
    runStalled("ALoadThatMustEncryptShowsTheKeyringAlert");
}

} // namespace vyr::testing
