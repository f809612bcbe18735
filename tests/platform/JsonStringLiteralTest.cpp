#include "platform/text/JsonStringLiteral.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using vyr::text::jsonStringLiteral;

TEST(JsonStringLiteral, EscapesExactlyTheListedCharacters) {
    struct Case {
        std::string text, literal;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b", R"("a\"b")"},
        {"back\\slash", R"("back\\slash")"},
        {"\n", R"("\n")"},
        {"\r", R"("\r")"},
        {"\t", R"("\t")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01", R"("\u0001")"},
        {"\x1b", R"("\u001b")"},
        {"\x1f", R"("\u001f")"},
        {"\b\f", R"("\u0008\u000c")"},
        {" ", R"(" ")"},
        {"/", R"("/")"},
        {"\x7f", "\"\x7f\""},
        {"\u00e9", "\"\u00e9\""},
        {"\u2028\u2029", "\"\u2028\u2029\""},
        {"\U0001F600", "\"\U0001F600\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonStringLiteral(c.text), c.literal) << "text: " << c.text;
}

TEST(JsonStringLiteral, ParsesBackToTheSameText) {
    const std::string text = "h\u00f4te \"x\"\\\n\r\t\x01\x1f/\x7f\u2028 fin";
    EXPECT_EQ(nlohmann::json::parse(jsonStringLiteral(text)).get<std::string>(), text);
}
