#include "store/KeychainCipher.h"
#include "platform/tasks/Spawn.h"
#include "store/AesGcmBox.h"
#include "store/CipherError.h"
#include "store/StrictBase64.h"
#include "tests/store/KeyringFixture.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using vyr::store::CipherError;
using vyr::store::KeychainCipher;
using vyr::store::kStatusDuplicateItem;
using vyr::store::sealAesGcm;
using vyr::store::strictBase64Decode;
using vyr::store::strictBase64Encode;
using vyr::testing::KeyringSlot;
using vyr::testing::runTask;
using vyr::testing::spinUntil;

namespace {

std::string sealedBody(const std::string& stored) {
    return stored.substr(5);
}

} // namespace

TEST(KeychainCipher, RoundTripsAnyTextInTheStoredForm) {
    KeyringSlot slot;
    KeychainCipher cipher(slot.service, slot.account);
    const std::string texts[] = {
        "a",
        "mot de passe",
        "h\u00e9 \u65e5\u672c \U0001F600 e\u0301",
        std::string("\x01\x1b\n\r\t\x7f\0end", 11),
        "\u2028\u2029\"\\",
        std::string(1000, 'x'),
    };
    for (const auto& text : texts) {
        const auto stored = cipher.encrypt(text);
        ASSERT_TRUE(stored.starts_with("mac1:")) << stored;
        EXPECT_EQ(stored.size(), 5 + 4 * ((text.size() + 28 + 2) / 3)) << stored;
        const auto box = strictBase64Decode(sealedBody(stored));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->size(), 12 + text.size() + 16);
        EXPECT_EQ(cipher.decrypt(stored), text);
    }
}

TEST(KeychainCipher, SealsTheSameTextDifferentlyEachTime) {
    KeyringSlot slot;
    KeychainCipher cipher(slot.service, slot.account);
    const auto first = cipher.encrypt("same");
    const auto second = cipher.encrypt("same");
    EXPECT_NE(first, second);
    // The nonces differ, not only the bodies.
    EXPECT_NE(strictBase64Decode(sealedBody(first))->substr(0, 12),
              strictBase64Decode(sealedBody(second))->substr(0, 12));
    EXPECT_EQ(cipher.decrypt(first), "same");
    EXPECT_EQ(cipher.decrypt(second), "same");
}

TEST(KeychainCipher, EmptyTextIsNotSealedAndLeavesTheKeyringUntouched) {
    KeyringSlot slot;
    KeychainCipher cipher(slot.service, slot.account);
    EXPECT_EQ(cipher.encrypt(""), "");
    EXPECT_EQ(cipher.decrypt(""), "");
    EXPECT_EQ(slot.count(), 0u);
}

TEST(KeychainCipher, GivesEmptyTextForEverythingItCannotOpen) {
    KeyringSlot slot;
    KeychainCipher cipher(slot.service, slot.account);
    const auto good = cipher.encrypt("secret");
    ASSERT_EQ(cipher.decrypt(good), "secret");
    const auto body = sealedBody(good);

    std::string flipped = body;
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    std::string tagFlipped = body;
    tagFlipped[body.size() - 4] = tagFlipped[body.size() - 4] == 'A' ? 'B' : 'A';

    KeyringSlot otherSlot;
    KeychainCipher other(otherSlot.service, otherSlot.account);
    const auto foreign = other.encrypt("secret");

    struct Case {
        const char* what;
        std::string stored;
    };
    const Case cases[] = {
        {"empty", ""},
        {"legacy plain text", "secret"},
        {"prefix in another case", "MAC1:" + body},
        {"prefix alone", "mac1:"},
        {"27 bytes", "mac1:" + strictBase64Encode(std::string(27, '\x07'))},
        {"line break in the body", "mac1:" + body.substr(0, 8) + "\n" + body.substr(8)},
        {"space in the body", "mac1:" + body.substr(0, 8) + " " + body.substr(8)},
        {"padding dropped",
         "mac1:" + body.substr(0, body.find('=') == std::string::npos ? body.size() - 1 : body.find('='))},
        {"character outside the alphabet", "mac1:" + body.substr(0, 8) + "-" + body.substr(9)},
        {"one ciphertext character changed", "mac1:" + flipped},
        {"one tag character changed", "mac1:" + tagFlipped},
        {"sealed under another key", foreign},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cipher.decrypt(c.stored), "") << c.what;
    EXPECT_EQ(other.decrypt(foreign), "secret");
}

TEST(KeychainCipher, ReplacesInvalidUtf8InAnOpenedBox) {
    KeyringSlot slot;
    KeychainCipher cipher(slot.service, slot.account);
    const auto stored = "mac1:" + strictBase64Encode(sealAesGcm(cipher.key(), "a\xff"
                                                                              "b"));
    EXPECT_EQ(cipher.decrypt(stored), "a\uFFFD"
                                      "b");
}

TEST(KeychainCipher, CreatesOne32ByteKeyOnFirstUseAndKeepsIt) {
    KeyringSlot slot;
    KeychainCipher cipher(slot.service, slot.account);
    const auto stored = cipher.encrypt("secret");
    const auto item = slot.read();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->size(), 32u);
    EXPECT_EQ(slot.count(), 1u);
    EXPECT_TRUE(slot.allInDefaultCollection());
    const auto key = cipher.key();
    EXPECT_EQ(std::string(key.begin(), key.end()), *item);

    // Another cipher of the same item (the next run) finds the same key.
    KeychainCipher nextRun(slot.service, slot.account);
    EXPECT_EQ(nextRun.decrypt(stored), "secret");
    EXPECT_EQ(slot.count(), 1u);
}

TEST(KeychainCipher, ReadsTheKeyringAtMostOncePerCipher) {
    KeyringSlot slot;
    KeychainCipher cipher(slot.service, slot.account);
    const auto stored = cipher.encrypt("secret");
    // Any later look-up would now find nothing and add a new item.
    slot.clear();
    ASSERT_EQ(slot.count(), 0u);
    EXPECT_EQ(cipher.decrypt(stored), "secret");
    EXPECT_EQ(cipher.decrypt(cipher.encrypt("again")), "again");
    EXPECT_EQ(slot.count(), 0u);

    // So does a key that a first decrypt read.
    KeyringSlot readSlot;
    KeychainCipher writer(readSlot.service, readSlot.account);
    const auto written = writer.encrypt("x");
    KeychainCipher reader(readSlot.service, readSlot.account);
    EXPECT_EQ(reader.decrypt(written), "x");
    readSlot.plant(std::string(16, 'k'));
    EXPECT_EQ(reader.decrypt(written), "x");
    EXPECT_EQ(reader.decrypt(reader.encrypt("y")), "y");
}

TEST(KeychainCipher, DecryptCreatesTheKeyEvenForABoxTooShortToOpen) {
    KeyringSlot slot;
    KeychainCipher cipher(slot.service, slot.account);
    EXPECT_EQ(cipher.decrypt("mac1:" + strictBase64Encode("short")), "");
    const auto item = slot.read();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->size(), 32u);
}

TEST(KeychainCipher, NeverReplacesAnItemOfAnotherLength) {
    const std::string planted = "0123456789abcdef";
    KeyringSlot slot;
    slot.plant(planted);
    KeychainCipher cipher(slot.service, slot.account);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            cipher.encrypt("secret");
            FAIL() << "no error";
        } catch (const CipherError& e) {
            EXPECT_EQ(e.status(), kStatusDuplicateItem);
            EXPECT_STREQ(e.what(),
                         "Le trousseau macOS (Keychain) est indisponible (code -25299) : impossible de "
                         "chiffrer le mot de passe.");
        }
    }
    EXPECT_THROW(cipher.key(), CipherError);
    EXPECT_EQ(cipher.decrypt("mac1:" + strictBase64Encode(std::string(40, 'z'))), "");
    EXPECT_EQ(slot.read(), planted);
    EXPECT_EQ(slot.count(), 1u);
}

TEST(KeychainCipher, WithKeyFetchesTheKeyOnlyWhenItsWorkNeedsItAndKeepsIt) {
    KeyringSlot slot;
    KeychainCipher cipher(slot.service, slot.account);
    // Work that needs no key leaves the keyring untouched.
    std::string stored = "unset";
    runTask(cipher.withKey([&] { stored = cipher.encrypt("") + cipher.decrypt("legacy"); }));
    EXPECT_EQ(stored, "");
    EXPECT_EQ(slot.count(), 0u);

    runTask(cipher.withKey([&] { stored = cipher.encrypt("secret"); }));
    const auto item = slot.read();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->size(), 32u);
    EXPECT_EQ(slot.count(), 1u);

    // Cached: a later operation asks the keyring nothing (it would add a new item).
    slot.clear();
    std::string opened;
    runTask(cipher.withKey([&] { opened = cipher.decrypt(stored); }));
    EXPECT_EQ(opened, "secret");
    EXPECT_EQ(slot.count(), 0u);
}

TEST(KeychainCipher, OperationsThatFetchAtOnceAddOneKey) {
    KeyringSlot slot;
    KeychainCipher cipher(slot.service, slot.account);
    std::vector<std::string> stored(4);
    std::vector<vyr::tasks::TaskHandle> operations;
    for (auto& text : stored)
        operations.push_back(vyr::tasks::startTask(cipher.withKey([&] { text = cipher.encrypt("secret"); })));
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(operations.begin(), operations.end(),
                           [](const auto& op) { return op.isFinished(); });
    }));
    EXPECT_EQ(slot.count(), 1u);
    KeychainCipher nextRun(slot.service, slot.account);
    for (const auto& text : stored)
        EXPECT_EQ(nextRun.decrypt(text), "secret");
}

TEST(KeychainCipher, WithKeyKeepsAFailedFetchForItsOwnWorkOnly) {
    KeyringSlot slot;
    slot.plant(std::string(16, 'k'));
    KeychainCipher cipher(slot.service, slot.account);
    std::optional<std::int32_t> status;
    std::string opened = "unset";
    runTask(cipher.withKey([&] {
        opened = cipher.decrypt("mac1:" + strictBase64Encode(std::string(40, 'z')));
        try {
            cipher.encrypt("secret");
        } catch (const CipherError& e) {
            status = e.status();
        }
    }));
    EXPECT_EQ(opened, "");
    EXPECT_EQ(status, kStatusDuplicateItem);
    EXPECT_EQ(slot.read(), std::string(16, 'k'));

    // The next operation asks again, and finds the item since put right.
    const std::string key(32, 'r');
    slot.plant(key);
    runTask(cipher.withKey([&] { status.reset(); }));
    const auto cached = cipher.key();
    EXPECT_EQ(std::string(cached.begin(), cached.end()), key);
}

TEST(CipherError, ShowsTheSignedStatusInItsText) {
    EXPECT_STREQ(
        CipherError::keychain(-25291).what(),
        "Le trousseau macOS (Keychain) est indisponible (code -25291) : impossible de chiffrer le mot de "
        "passe.");
    EXPECT_STREQ(
        CipherError::keychain(0).what(),
        "Le trousseau macOS (Keychain) est indisponible (code 0) : impossible de chiffrer le mot de passe.");
    EXPECT_EQ(CipherError::keychain(-50).status(), -50);
}
