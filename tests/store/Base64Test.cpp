#include "store/Base64.h"

#include <gtest/gtest.h>

#include <random>

using vyr::store::base64DecodeStrict;
using vyr::store::base64Encode;

namespace {
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}
} // namespace

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // RFC 4648, section 10.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
        EXPECT_EQ(base64DecodeStrict(encoded), bytesOf(plain)) << encoded;
    }
    const std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(base64Encode(high), "+/+/");
    EXPECT_EQ(base64DecodeStrict("+/+/"), high);
}

TEST(Base64, RoundTripsEveryLength) {
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 70; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        const auto text = base64Encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64DecodeStrict(text), bytes) << text;
    }
}

TEST(Base64, RefusesEverythingButTheStrictForm) {
    const std::string refused[] = {
        "Zg",         // no padding
        "Zg=",        // short padding
        "Zm8",        // no padding
        "Zg===",      // too much padding
        "====",       // padding only
        "Z===",       // one symbol
        "Zm9v\n",     // line break
        "Zm9v\nYmFy", // line break inside
        "Zm9v YmFy",  // space
        " Zm9v",      // leading space
        "Zm9vYmFy\r\n",
        "Zg==Zm8=",     // padding before the end
        "Zm=v",         // padding inside a group
        "-_-_",         // URL alphabet
        "Zm9v\xC3\xA9", // non-ASCII
        std::string("Zm\0v", 4),
        "Zh==", // padding bits set
        "Zm9=", // padding bits set
    };
    for (const auto& text : refused)
        EXPECT_EQ(base64DecodeStrict(text), std::nullopt) << "accepted: " << text;
}
