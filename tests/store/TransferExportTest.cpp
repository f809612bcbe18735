#include "store/TransferExport.h"
#include "platform/files/FileError.h"
#include "platform/tasks/Tasks.h"
#include "store/StrictBase64.h"
#include "store/TransferCrypto.h"
#include "store/TransferFailure.h"
#include "store/TransferImport.h"
#include "tests/store/TransferFiles.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

using namespace vyr::store;
using vyr::tasks::Task;
using vyr::testing::importOutcome;
using vyr::testing::readFile;
using vyr::testing::runTask;
using vyr::testing::TempDir;
using vyr::testing::writeFile;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kPassphrase = "phrase secrète d'export";

struct ExportOutcome {
    ExportCounts counts;
    std::string error; // the TransferFailure's text; other kinds are marked
};

Task<void> exportInto(ExportOutcome& outcome, std::vector<ConnectionEntry> entries, std::string passphrase,
                      fs::path destination) {
    try {
        outcome.counts = co_await exportConnections(std::move(entries), std::move(passphrase), "2.3.4",
                                                    std::move(destination));
    } catch (const TransferFailure& e) {
        outcome.error = e.message();
    } catch (const std::exception& e) {
        outcome.error = std::string("unexpected exception: ") + e.what();
    }
}

ExportOutcome exportOutcome(std::vector<ConnectionEntry> entries, const std::string& passphrase,
                            const fs::path& destination) {
    ExportOutcome outcome;
    runTask(exportInto(outcome, std::move(entries), passphrase, destination));
    return outcome;
}

const std::vector<ConnectionEntry> kEntries = {
    {"h\u00f4te.exemple.fr", "chlo\u00e9", "\"quote\"\\/\n\t\x01 \u00e9\U0001F600", false, false},
    {"\u4f8b\u3048.jp", "root", "", true, false},
    {"10.0.0.3", "admin", "", false, true},
};

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

std::string memberOf(const std::string& file, const char* name) {
    return Json::parse(file).at(name).get<std::string>();
}

} // namespace

TEST(ExportConnections, RoundTripsTheListThroughImport) {
    TempDir dir;
    const auto file = dir / "export.zqf";
    const auto exported = exportOutcome(kEntries, kPassphrase, file);
    ASSERT_EQ(exported.error, "");
    EXPECT_EQ(exported.counts, (ExportCounts{3, 1}));

    auto expected = kEntries;
    expected[2].undecryptable = false; // written with its empty password, read back as such
    const auto imported = importOutcome(file, kPassphrase);
    ASSERT_EQ(imported.error, "");
    EXPECT_EQ(imported.entries, expected);
}

TEST(ExportConnections, WritesTheElevenLineHeaderAndACompactPayload) {
    TempDir dir;
    const auto file = dir / "export.zqf";
    const auto before = exportTimeText(std::chrono::system_clock::now());
    ASSERT_EQ(exportOutcome(kEntries, kPassphrase, file).error, "");
    const auto after = exportTimeText(std::chrono::system_clock::now());

    const auto text = readFile(file);
    const auto lines = linesOf(text);
    const char* const patterns[] = {
        R"(\{)",
        R"(  "format": "Vyr Corvenshale Data",)",
        R"(  "version": 1,)",
        R"(  "kdf": "PBKDF2-HMAC-SHA256",)",
        R"(  "iterations": 600000,)",
        R"(  "salt": "[A-Za-z0-9+/]{22}==",)",
        R"(  "cipher": "AES-256-GCM",)",
        R"(  "nonce": "[A-Za-z0-9+/]{16}",)",
        R"(  "tag": "[A-Za-z0-9+/]{22}==",)",
        R"(  "data": "[A-Za-z0-9+/]+={0,2}")",
        R"(\})",
    };
    ASSERT_EQ(lines.size(), std::size(patterns)) << text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
            << "line " << i + 1 << ": " << lines[i];
    EXPECT_EQ(text.back(), '}') << "no newline after the last line";
    EXPECT_EQ(text.find('\r'), std::string::npos);

    const auto salt = strictBase64Decode(memberOf(text, "salt"));
    const auto nonce = strictBase64Decode(memberOf(text, "nonce"));
    const auto tag = strictBase64Decode(memberOf(text, "tag"));
    const auto data = strictBase64Decode(memberOf(text, "data"));
    ASSERT_TRUE(salt && nonce && tag && data);
    const auto plain =
        openPayload(deriveKey(kPassphrase, *salt, 600000), *nonce, *tag, transferAssociatedData(1), *data);
    ASSERT_TRUE(plain);
    const std::string payloadText(plain->begin(), plain->end());
    const auto payload = Json::parse(payloadText);
    EXPECT_EQ(payload.dump(), payloadText) << "compact, UTF-8 as is, \"/\" not escaped";
    EXPECT_NE(payloadText.find("\\/\\n"), std::string::npos) << payloadText;

    ASSERT_EQ(payload.size(), 4u) << payloadText;
    const auto exportedAt = payload.at("exportedAt").get<std::string>();
    EXPECT_TRUE(std::regex_match(exportedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}0000Z)")))
        << exportedAt;
    EXPECT_LE(before, exportedAt);
    EXPECT_LE(exportedAt, after);
    EXPECT_EQ(payload.at("sourceApp"), "Vyr Corvenshale");
    EXPECT_EQ(payload.at("appVersion"), "2.3.4");
    const Json connections = {
        {{"host", kEntries[0].host},
         {"username", kEntries[0].username},
         {"password", kEntries[0].password},
         {"useRoot", false}},
        {{"host", kEntries[1].host}, {"username", "root"}, {"password", ""}, {"useRoot", true}},
        {{"host", "10.0.0.3"}, {"username", "admin"}, {"password", ""}, {"useRoot", false}},
    };
    EXPECT_EQ(payload.at("connections"), connections);
}

TEST(ExportConnections, FormsTheTimeTextInUtcWithMillisecondsAndFourZeros) {
    using namespace std::chrono;
    struct Case {
        system_clock::time_point time;
        const char* text;
    };
    const auto date = [](int y, unsigned m, unsigned d) { return sys_days{year{y} / month{m} / day{d}}; };
    const Case cases[] = {
        {date(2025, 3, 4) + 5h + 6min + 7s + 891234us, "2025-03-04T05:06:07.8910000Z"},
        {system_clock::time_point{}, "1970-01-01T00:00:00.0000000Z"},
        {date(1999, 12, 31) + 23h + 59min + 59s + 999999us, "1999-12-31T23:59:59.9990000Z"},
        {system_clock::time_point{} - 1ms, "1969-12-31T23:59:59.9990000Z"},
        {date(2024, 2, 29) + 12h + 5ms, "2024-02-29T12:00:00.0050000Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exportTimeText(c.time), c.text);
}

TEST(ExportConnections, CountsUserPerceivedCharactersOfThePassPhraseAsTyped) {
    struct Case {
        const char* why;
        std::string passphrase;
        bool accepted;
    };
    const Case cases[] = {
        {"eight ASCII characters", "12345678", true},
        {"eight characters, nine scalars",
         "e\u0301"
         "1234567",
         true},
        {"seven ASCII characters", "1234567", false},
        {"seven accented letters, 14 bytes", "\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4", false},
        {"seven characters, eight scalars",
         "e\u0301"
         "123456",
         false},
        {"seven family emoji", repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467", 7), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir / "export.zqf";
        writeFile(file, "ancien contenu");
        const auto outcome = exportOutcome(kEntries, c.passphrase, file);
        if (c.accepted) {
            EXPECT_EQ(outcome.error, "") << c.why;
            EXPECT_NE(readFile(file), "ancien contenu") << c.why;
        } else {
            EXPECT_EQ(outcome.error, "La phrase secrète doit contenir au moins 8 caractères.") << c.why;
            EXPECT_EQ(readFile(file), "ancien contenu") << c.why;
            EXPECT_FALSE(fs::exists(dir / "export.zqf.tmp")) << c.why;
        }
    }
}

TEST(ExportConnections, RefusesAnEmptyListAfterAShortPassPhrase) {
    TempDir dir;
    const auto file = dir / "export.zqf";
    EXPECT_EQ(exportOutcome({}, "court", file).error,
              "La phrase secrète doit contenir au moins 8 caractères.");
    EXPECT_EQ(exportOutcome({}, kPassphrase, file).error, "Aucune connexion SSH à exporter.");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ExportConnections, DrawsFreshKeyMaterialAndReplacesAnEarlierExport) {
    TempDir dir;
    const auto file = dir / "dossier/neuf/export.zqf"; // the folder does not exist yet
    ASSERT_EQ(exportOutcome(kEntries, kPassphrase, file).error, "");
    const auto first = readFile(file);
    ASSERT_EQ(exportOutcome(kEntries, kPassphrase, file).error, "");
    const auto second = readFile(file);
    for (const char* member : {"salt", "nonce", "tag", "data"})
        EXPECT_NE(memberOf(first, member), memberOf(second, member)) << member;
    EXPECT_EQ(vyr::testing::permissionsOf(file), 0600u);
    EXPECT_FALSE(fs::exists(dir / "dossier/neuf/export.zqf.tmp"));
}

TEST(ExportConnections, PassesOnAFailedWriteAndLeavesTheDestinationAsItWas) {
    TempDir dir;
    // A folder stands where the file should go: the sibling is written, the final rename fails.
    const auto file = dir / "export.zqf";
    fs::create_directory(file);
    writeFile(file / "gardé", "contenu");

    bool fileError = false;
    runTask([](fs::path destination, bool& failed) -> Task<void> {
        try {
            co_await exportConnections(kEntries, kPassphrase, "2.3.4", destination);
        } catch (const vyr::files::FileError&) {
            failed = true;
        }
    }(file, fileError));
    EXPECT_TRUE(fileError);
    EXPECT_EQ(readFile(file / "gardé"), "contenu");
    EXPECT_EQ(linesOf(readFile(dir / "export.zqf.tmp")).size(), 11u) << "the written sibling stays";
}

TEST(ExportConnections, ExportAndImportLeaveTheMainLoopFreeWhileTheyWork) {
    TempDir dir;
    unsigned ticks = 0;
    const guint timer = g_timeout_add(
        1,
        [](gpointer count) -> gboolean {
            ++*static_cast<unsigned*>(count);
            return G_SOURCE_CONTINUE;
        },
        &ticks);
    unsigned duringExport = 0;
    unsigned duringImport = 0;
    runTask(
        [](fs::path file, const unsigned& counter, unsigned& exporting, unsigned& importing) -> Task<void> {
            const unsigned start = counter;
            co_await exportConnections(kEntries, kPassphrase, "2.3.4", file);
            exporting = counter - start;
            const unsigned middle = counter;
            co_await importConnections(file, kPassphrase);
            importing = counter - middle;
        }(dir / "export.zqf", ticks, duringExport, duringImport));
    g_source_remove(timer);
    // 600000 iterations take a good tenth of a second, during which a blocked loop ticks at most once.
    EXPECT_GE(duringExport, 3u);
    EXPECT_GE(duringImport, 3u);
}
