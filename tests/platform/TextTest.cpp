#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

using namespace vyr::text;

namespace {
const std::string eAcute = "\u00E9";      // precomposed
const std::string eCombining = "e\u0301"; // e + combining acute
} // namespace

TEST(Text, CanonicallyEquivalentTextsAreEqualAndShareAKey) {
    EXPECT_TRUE(canonicallyEqual(eAcute, eCombining));
    EXPECT_EQ(canonicalKey("caf" + eAcute), canonicalKey("caf" + eCombining));
    std::unordered_set<std::string> keys{canonicalKey("h" + eAcute + "te")};
    EXPECT_TRUE(keys.contains(canonicalKey("h" + eCombining + "te")));
    EXPECT_FALSE(canonicallyEqual(eAcute, "e"));
    EXPECT_FALSE(canonicallyEqual("A", "a")) << "equality is case-sensitive";
    EXPECT_FALSE(canonicallyEqual("\uFB01", "fi")) << "compatibility forms are not canonical";
}

TEST(Text, TrimsTheWhiteSpaceAndLineEndSet) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"  host  ", "host"},
        {"\thost\n\r\v\f", "host"},
        {"\u2028host\u2029", "host"},
        {"\u0085host\u0085", "host"},
        {"\u3000host\u00A0", "host"},
        {"\u200Bhost\u200B", "\u200Bhost\u200B"}, // zero-width space is not a separator
        {"a b", "a b"},
        {" \u2028\t ", ""},
        {"", ""},
        {"\u1680x\u202F", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimmed(c.input), c.expected) << "input: " << c.input;
}

TEST(Text, LowerCasesWithTheDefaultMappingWhateverTheLocale) {
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    EXPECT_EQ(lowercased("\u0130STANBUL"), "i\u0307stanbul");
    EXPECT_EQ(lowercased("ISTANBUL"), "istanbul");
    EXPECT_EQ(lowercased("\u03A3\u0391\u03A3"), "\u03C3\u03B1\u03C2");
    EXPECT_EQ(lowercased("Server.EXAMPLE.com"), "server.example.com");
    std::setlocale(LC_ALL, "C");
}

TEST(Text, CountsGraphemeClusters) {
    struct Case {
        std::string input;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {eCombining, 1},
        {eAcute + eCombining, 2},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1}, // one family emoji
        {"\r\n", 1},
        {"\u00E9\u00E8\u00EA\u00EB\u00E0\u00E2\u00E7", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(graphemeCount(c.input), c.count) << "input: " << c.input;
}

TEST(Text, NormalizesToNFKC) {
    EXPECT_EQ(nfkc("\uFB01"), "fi");
    EXPECT_EQ(nfkc("\uFF21"), "A");
    EXPECT_EQ(nfkc(eCombining), eAcute);
    EXPECT_EQ(nfkc("plain"), "plain");
}

TEST(Text, DecodesInvalidUtf8WithReplacementCharacters) {
    const std::string fffd = "\uFFFD";
    struct Case {
        std::string bytes, expected;
    };
    const Case cases[] = {
        {"ok", "ok"},
        {"\xC3\xA9", eAcute},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xE2\x82", fffd},                   // truncated sequence: one replacement
        {"\xF0\x80\x80", fffd + fffd + fffd}, // overlong lead: each byte replaced
        {"\xED\xA0\x80", fffd + fffd + fffd}, // encoded surrogate
        {"\xC3", fffd},
        {"x\xC3", "x" + fffd},
        {fffd, fffd}, // a real U+FFFD passes through
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeUtf8Lossy(c.bytes), c.expected);
}
