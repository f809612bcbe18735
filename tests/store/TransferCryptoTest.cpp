#include "store/TransferCrypto.h"
#include "store/TransferFailure.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vyr::store;

namespace {

std::string hex(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    return bytes;
}

std::string keyBytes(const AesKey& key) {
    return {key.begin(), key.end()};
}

const std::string kSalt = "sel de seize oct";

} // namespace

TEST(DeriveKey, MatchesThePublishedPbkdf2HmacSha256Vectors) {
    // RFC 7914, section 11 (dkLen 64: the first 32 bytes are the first PBKDF2 block, our key).
    EXPECT_EQ(keyBytes(deriveKey("passwd", "salt", 1)),
              hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
    EXPECT_EQ(keyBytes(deriveKey("Password", "NaCl", 80000)),
              hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"));
}

TEST(DeriveKey, DerivesFromTheCompatibilityFormCutAtTheFirstZero) {
    struct Case {
        const char* why;
        std::string passphrase, same;
    };
    const Case cases[] = {
        {"U+0000 ends the pass phrase", "phrase secrète", std::string("phrase secrète\0et la suite", 26)},
        {"full-width Latin letters", "Secret42", "\uFF33\uFF45\uFF43\uFF52\uFF45\uFF54\uFF14\uFF12"},
        {"the ligature fi", "dé\uFB01nitif", "définitif"},
        {"decomposed accents", "phrase secre\u0300te", "phrase secrète"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deriveKey(c.passphrase, kSalt, 1000), deriveKey(c.same, kSalt, 1000)) << c.why;
}

TEST(DeriveKey, DependsOnEveryInput) {
    const auto key = deriveKey("phrase secrète", kSalt, 1000);
    EXPECT_NE(key, deriveKey("phrase secrete", kSalt, 1000));
    EXPECT_NE(key, deriveKey("Phrase secrète", kSalt, 1000));
    EXPECT_NE(key, deriveKey("phrase secrète", "autre sel de 16o", 1000));
    EXPECT_NE(key, deriveKey("phrase secrète", kSalt, 1001));
    // Only a zero cuts the pass phrase: whatever follows other characters counts.
    EXPECT_NE(deriveKey("abc", kSalt, 1000), deriveKey("abc\x01", kSalt, 1000));
}

TEST(DeriveKey, ReportsAFailedDerivationWithItsText) {
    try {
        deriveKey("phrase secrète", kSalt, 0);
        FAIL() << "no error";
    } catch (const TransferFailure& e) {
        EXPECT_EQ(e.message(), "Dérivation de clé impossible.");
    }
}

TEST(RandomBytes, GivesFreshBytesOfTheAskedLength) {
    const auto a = randomBytes(16);
    const auto b = randomBytes(16);
    EXPECT_EQ(a.size(), 16u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(randomBytes(0).empty());
}

TEST(TransferAssociatedData, IsOneFixedValueOf22BytesForVersion1) {
    EXPECT_EQ(transferAssociatedData(1).size(), 22u);
    EXPECT_EQ(transferAssociatedData(1), transferAssociatedData(1));
    EXPECT_THROW(transferAssociatedData(2), std::invalid_argument);
}

TEST(Payload, SealsLikeThePublishedAesGcmVector) {
    // Test case 16 of McGrew and Viega's GCM paper: 256-bit key, 96-bit IV, with
    // associated data.
    const auto keyData = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    AesKey key{};
    std::copy(keyData.begin(), keyData.end(), key.begin());
    const auto nonce = hex("cafebabefacedbaddecaf888");
    const auto associated = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const auto plain =
        hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf"
            "0e2449a6b525b16aedf5aa0de657ba637b39");
    const auto cipher =
        hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b0"
            "8b1056828838c5f61e6393ba7a0abcc9f662");
    const auto tag = hex("76fc6ece0f4e1768cddf8853bb2d551b");

    const auto sealed = sealPayload(key, nonce, associated, plain);
    EXPECT_EQ(sealed.ciphertext, cipher);
    EXPECT_EQ(sealed.tag, tag);
    EXPECT_EQ(openPayload(key, nonce, tag, associated, cipher), plain);
}

TEST(Payload, OpensNothingThatWasChanged) {
    const auto key = deriveKey("phrase secrète", kSalt, 1);
    const auto nonce = randomBytes(12);
    const auto associated = transferAssociatedData(1);
    const std::string plain = R"({"connections":[]})";
    const auto sealed = sealPayload(key, nonce, associated, plain);
    const auto& tag = sealed.tag;
    ASSERT_EQ(openPayload(key, nonce, tag, associated, sealed.ciphertext), plain);

    auto flipped = [](std::string bytes, std::size_t at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    AesKey otherKey = key;
    otherKey[31] ^= 0x80;
    const std::string otherAssociated = "Vyr Corvenshale Data 2";
    EXPECT_EQ(openPayload(otherKey, nonce, tag, associated, sealed.ciphertext), std::nullopt);
    EXPECT_EQ(openPayload(key, flipped(nonce, 11), tag, associated, sealed.ciphertext), std::nullopt);
    EXPECT_EQ(openPayload(key, nonce, flipped(tag, 0), associated, sealed.ciphertext), std::nullopt);
    EXPECT_EQ(openPayload(key, nonce, tag, otherAssociated, sealed.ciphertext), std::nullopt);
    EXPECT_EQ(openPayload(key, nonce, tag, associated, flipped(sealed.ciphertext, 5)), std::nullopt);
    EXPECT_EQ(openPayload(key, nonce.substr(0, 11), tag, associated, sealed.ciphertext), std::nullopt);
    EXPECT_EQ(openPayload(key, nonce, tag.substr(0, 15), associated, sealed.ciphertext), std::nullopt);
}
