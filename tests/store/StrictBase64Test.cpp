#include "store/StrictBase64.h"

#include <gtest/gtest.h>

using vyr::store::strictBase64Decode;
using vyr::store::strictBase64Encode;

TEST(StrictBase64, EncodesAndDecodesTheStandardVectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\x00", 3), "+/8A"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(strictBase64Encode(bytes), text);
        EXPECT_EQ(strictBase64Decode(text), bytes) << text;
    }
}

TEST(StrictBase64, RefusesAnythingButPaddedStandardBase64) {
    for (const char* text : {"Zg", "Zg=", "Zm9", "Zm9v\n", " Zm9v", "Zm 9v",
                             "Zm9v\r\nYg==", "Zg==Zg==", "Z===", "====", "Zm-v", "Zm_v", "Zm9v=", "Zm=v"})
        EXPECT_FALSE(strictBase64Decode(text)) << text;
}
