#include "store/TransferRecord.h"

#include <gtest/gtest.h>

using vyr::store::ConnectionEntry;
using vyr::store::connectionEntryFromTransferRecord;
using vyr::store::transferRecordOf;
using Json = nlohmann::json;

TEST(TransferRecord, TakesEachFieldOnlyFromAMemberOfItsKind) {
    struct Case {
        const char* record;
        ConnectionEntry entry;
    };
    const Case cases[] = {
        {R"({"host":" H\u00f4te ","username":"Alice","password":"p\"w","useRoot":true})",
         {" H\u00f4te ", "Alice", "p\"w", true, false}},
        {R"({"useRoot":false,"password":"","username":"u","host":"h","extra":1})",
         {"h", "u", "", false, false}},
        {R"({"host":1,"username":null,"password":["x"],"useRoot":"true"})", {}},
        {R"({"useRoot":1})", {"", "", "", true, false}},
        {R"({"useRoot":0})", {}},
        {R"({"useRoot":1.0})", {"", "", "", true, false}},
        {R"({"useRoot":2})", {}},
        {R"({"useRoot":-1})", {}},
        {R"({"useRoot":0.5})", {}},
        {R"({"Host":"h","UserName":"u"})", {}},
        {R"({})", {}},
        {R"("h")", {}},
        {R"(["h","u","p",true])", {}},
        {R"(null)", {}},
        {R"(true)", {}},
        {R"(42)", {}},
    };
    for (const auto& c : cases) {
        const auto entry = connectionEntryFromTransferRecord(Json::parse(c.record));
        EXPECT_EQ(entry, c.entry) << c.record;
        EXPECT_FALSE(entry.undecryptable);
    }
}

TEST(TransferRecord, WritesTheFourMembersAndNotUndecryptable) {
    const ConnectionEntry entry{"h\u00f4te", "bob", "", true, true};
    EXPECT_EQ(transferRecordOf(entry),
              Json::parse(R"({"host":"h\u00f4te","username":"bob","password":"","useRoot":true})"));
}
