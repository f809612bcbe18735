// The secret store unavailable for real: a process without a session bus, and a keyring whose
// default collection is locked in a session where its unlock prompt cannot show (no display).
// Each case runs in a child process of this test binary, because libsecret keeps its connection
// for the whole process and a locked keyring would disturb the other tests.

#include "platform/glib/GRef.h"
#include "store/CipherError.h"
#include "store/KeychainCipher.h"
#include "store/StrictBase64.h"
#include "tests/store/KeyringFixture.h"
#include "tests/support/ChildTest.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

using vyr::store::CipherError;
using vyr::store::KeychainCipher;
using vyr::store::kStatusNotAvailable;
using vyr::store::strictBase64Encode;
using vyr::testing::expectChildPassed;
using vyr::testing::inChild;
using vyr::testing::KeyringSlot;
using vyr::testing::runChild;
using vyr::testing::TempDir;

namespace {

constexpr const char* kUnavailableText =
    "Le trousseau macOS (Keychain) est indisponible (code -25291) : impossible de chiffrer le mot de passe.";

void expectUnavailable(KeychainCipher& cipher) {
    try {
        cipher.encrypt("secret");
        ADD_FAILURE() << "no error";
    } catch (const CipherError& e) {
        EXPECT_EQ(e.status(), kStatusNotAvailable);
        EXPECT_STREQ(e.what(), kUnavailableText);
    }
}

} // namespace

TEST(KeychainCipherChild, WithoutSessionBus) {
    if (!inChild("no-bus"))
        GTEST_SKIP() << "runs in a child process";
    KeychainCipher cipher("Vyr Corvenshale", "data-encryption-key");
    // Empty text never reaches the secret store.
    EXPECT_EQ(cipher.encrypt(""), "");
    expectUnavailable(cipher);
    // A failed look-up is not cached: the next call asks again and fails again.
    expectUnavailable(cipher);
    EXPECT_EQ(cipher.decrypt("mac1:" + strictBase64Encode(std::string(40, 'x'))), "");
}

TEST(KeychainCipherUnavailable, WithoutSessionBus) {
    const auto result = runChild("KeychainCipherChild.WithoutSessionBus", "no-bus", {"timeout", "60"},
                                 {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
    expectChildPassed(result);
}

TEST(KeychainCipherChild, LockedKeyringWithoutItsPrompt) {
    if (!inChild("locked"))
        GTEST_SKIP() << "runs in a child process";
    KeyringSlot slot;
    KeychainCipher early(slot.service, slot.account);
    const auto stored = early.encrypt("secret");
    ASSERT_EQ(early.decrypt(stored), "secret");

    ASSERT_NO_FATAL_FAILURE(vyr::testing::lockDefaultCollection());

    // The unlock prompt cannot show, so the item exists but cannot be read; and with no item,
    // none can be added.
    KeychainCipher late(slot.service, slot.account);
    expectUnavailable(late);
    EXPECT_EQ(late.decrypt(stored), "");
    KeyringSlot emptySlot;
    KeychainCipher fresh(emptySlot.service, emptySlot.account);
    expectUnavailable(fresh);

    // A key read before the lock stays usable for its cipher's lifetime.
    EXPECT_EQ(early.decrypt(stored), "secret");
    EXPECT_EQ(early.decrypt(early.encrypt("more")), "more");
}

TEST(KeychainCipherUnavailable, LockedKeyringWithoutItsPrompt) {
    // A keyring of its own, so that locking it disturbs no other test; its prompter, started by
    // the child's bus, finds no display and gives up, as the user's dismissal would.
    TempDir home;
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    const std::string script = "printf %s child-keyring | gnome-keyring-daemon --unlock --components=secrets "
                               ">/dev/null && exec \"$@\"";
    const auto result = runChild("KeychainCipherChild.LockedKeyringWithoutItsPrompt", "locked",
                                 {"timeout", "60", "dbus-run-session", "--", "sh", "-c", script, "sh"},
                                 {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                  "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "DISPLAY="});
    expectChildPassed(result);
}
