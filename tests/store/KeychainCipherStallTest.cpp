// Store work under withKey() against a Secret Service that never answers (on a bus of the test's
// own, in a child process): work that needs no key does not wait, the loop keeps turning while
// the key is fetched, the fetch gives up with the keyring's status, an import of several
// passwords asks once, and the failure is not kept for the next operation.

#include "platform/tasks/Task.h"
#include "store/CipherError.h"
#include "store/KeychainCipher.h"
#include "store/Store.h"
#include "tests/store/StalledSecretService.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/ChildTest.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/LoopTicks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using vyr::store::CipherError;
using vyr::store::ConnectionEntry;
using vyr::store::KeychainCipher;
using vyr::store::kStatusNotAvailable;
using vyr::store::Store;
using vyr::testing::expectChildPassed;
using vyr::testing::inChild;
using vyr::testing::inodeOf;
using vyr::testing::model;
using vyr::testing::runChild;
using vyr::testing::runTask;
using vyr::testing::StalledSecretService;
using vyr::testing::TempDir;
using vyr::testing::writeFile;

namespace {

constexpr const char* kRole = "stalled-keyring";
constexpr const char* kUnavailableText =
    "Le trousseau macOS (Keychain) est indisponible (code -25291) : impossible de chiffrer le mot de passe.";

// The fetch gives up after kKeyringTimeLimit (5 s): a 100 ms timer on a live loop fires about 50
// times meanwhile, on a loop held by the fetch not at all; a fifth leaves room for a loaded machine.
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr int kTicksOfALiveLoop = 10;

ConnectionEntry entry(std::string host) {
    return ConnectionEntry{std::move(host), "alice", "secret", false, false};
}

} // namespace

TEST(KeychainCipherStallChild, AnImportAsksOnceAndFailsWithTheKeyringText) {
    if (!inChild(kRole))
        GTEST_SKIP() << "runs in a child process";
    StalledSecretService keyring;
    ASSERT_TRUE(keyring.owned());
    TempDir dir;
    const auto dataFile = dir / "data.VYR";
    writeFile(dataFile, Store::encode({model("kept.example", "bob", std::nullopt, "", false),
                                       model("gone.example", "bob", std::nullopt, "", false)}));
    auto cipher = std::make_shared<KeychainCipher>("Vyr Corvenshale", "data-encryption-key");
    Store store(dataFile, cipher);

    // Work that needs no key does not wait for the keyring.
    runTask(cipher->withKey([&] { store.remove("gone.example", "bob", false); }));
    EXPECT_EQ(keyring.sessionsAsked(), 0);
    EXPECT_EQ(store.readModels().size(), 1u);
    const auto inode = inodeOf(dataFile);

    bool pending = true;
    vyr::testing::LoopTicks ticks(kTick, [&] { return pending; });

    std::optional<CipherError> failure;
    auto importThree = [&]() -> vyr::tasks::Task<void> {
        try {
            co_await cipher->withKey([&] {
                store.importEntries({entry("a.example"), entry("b.example"), entry("c.example")});
            });
        } catch (const CipherError& error) {
            failure = error;
        }
        pending = false;
    };
    runTask(importThree());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status(), kStatusNotAvailable);
    EXPECT_STREQ(failure->what(), kUnavailableText);
    EXPECT_GE(ticks.count(), kTicksOfALiveLoop);
    EXPECT_EQ(keyring.sessionsAsked(), 1);
    EXPECT_EQ(inodeOf(dataFile), inode);

    // The failure ended with its operation: the next one asks again.
    failure.reset();
    runTask(importThree());
    EXPECT_TRUE(failure);
    EXPECT_EQ(keyring.sessionsAsked(), 2);
}

TEST(KeychainCipherStall, AnImportAsksOnceAndFailsWithTheKeyringText) {
    expectChildPassed(runChild("KeychainCipherStallChild.AnImportAsksOnceAndFailsWithTheKeyringText", kRole,
                               {"timeout", "120", "dbus-run-session", "--"}));
}
