#include "store/StrictBase64.h"
#include "tests/store/TransferFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <random>
#include <regex>
#include <sys/stat.h>

using namespace vyr::store;
using vyr::testing::importAll;
using vyr::testing::importOutcome;
using vyr::testing::recipeEntries;
using vyr::testing::sealedHeader;
using vyr::testing::TempDir;
using vyr::testing::TransferFileRecipe;
using vyr::testing::writeFile;
using Header = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

const std::string kNotTransferFile = "Ce fichier n'est pas un fichier Vyr Corvenshale Data valide.";
const std::string kUnsupportedAlgorithm = "Algorithme de chiffrement non pris en charge.";
const std::string kInvalidParameters = "Paramètres de chiffrement invalides.";
const std::string kCorrupt = "Fichier corrompu.";
const std::string kWrongPassphrase = "Phrase secrète incorrecte (ou fichier altéré).";

std::string unsupportedVersion(const std::string& v) {
    return "Version du fichier non prise en charge (" + v + "). Mettez à jour l'application.";
}

// The file as the export lays it out: nlohmann's two-space indentation gives the same 11 lines.
std::string written(const Header& header) {
    return header.dump(2);
}

const Header& validHeader() {
    static const Header header = sealedHeader(TransferFileRecipe{});
    return header;
}

std::string withMember(const char* name, const Header& value) {
    Header header = validHeader();
    header[name] = value;
    return written(header);
}

std::string without(const char* name) {
    Header header = validHeader();
    header.erase(name);
    return written(header);
}

std::string withPayload(const std::string& payload) {
    TransferFileRecipe recipe;
    recipe.payload = payload;
    return written(sealedHeader(recipe));
}

// The decoded value of a binary member with one byte changed, encoded again.
std::string withChangedByte(const char* name) {
    auto bytes = *strictBase64Decode(validHeader()[name].get<std::string>());
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    return withMember(name, strictBase64Encode(bytes));
}

std::string binary(std::size_t length) {
    return strictBase64Encode(std::string(length, '\x42'));
}

} // namespace

TEST(ImportConnections, ChecksTheFileInOrderWithTheExactTexts) {
    struct Case {
        const char* name;
        std::function<std::string()> file;
        std::string error; // empty: the import succeeds with `entries`
        std::vector<ConnectionEntry> entries = {};
        std::string passphrase = TransferFileRecipe{}.passphrase;
    };
    const auto valid = [] { return written(validHeader()); };
    const auto entries = recipeEntries();
    const Case cases[] = {
        {"valid", valid, "", entries},
        {"byte-order mark", [] { return "\xEF\xBB\xBF" + written(validHeader()); }, "", entries},
        {"members reordered, compact, with extras",
         [] {
             Header header;
             const auto& valid = validHeader();
             for (auto it = valid.rbegin(); it != valid.rend(); ++it)
                 header[std::string(it.key())] = it.value();
             header["commentaire"] = {{"imbriqué", {1, 2, nullptr}}};
             header["Format"] = "autre";
             return "\t\r\n " + header.dump() + " \n";
         },
         "", entries},

        // The file itself and "format".
        {"empty file", [] { return std::string(); }, kNotTransferFile},
        {"not JSON", [] { return std::string("Vyr Corvenshale Data"); }, kNotTransferFile},
        {"truncated", [] { return written(validHeader()).substr(0, 120); }, kNotTransferFile},
        {"top-level array", [] { return "[" + written(validHeader()) + "]"; }, kNotTransferFile},
        {"empty object", [] { return std::string("{}"); }, kNotTransferFile},
        {"bare number", [] { return std::string("1"); }, kNotTransferFile},
        {"bare string", [] { return std::string(R"("Vyr Corvenshale Data")"); }, kNotTransferFile},
        {"null", [] { return std::string("null"); }, kNotTransferFile},
        {"format missing", [] { return without("format"); }, kNotTransferFile},
        {"format in other case", [] { return withMember("format", "vyr corvenshale data"); },
         kNotTransferFile},
        {"format not a string", [] { return withMember("format", {"Vyr Corvenshale Data"}); },
         kNotTransferFile},
        {"format checked before version",
         [] {
             Header header = validHeader();
             header["format"] = "Autre";
             header["version"] = 2;
             return written(header);
         },
         kNotTransferFile},
        {"invalid UTF-8 in the header",
         [] {
             auto text = withMember("note", "NOTE");
             return text.replace(text.find("NOTE"), 4, "\xC3(");
         },
         kNotTransferFile},
        {"NUL byte", [] { return std::string("{\0}", 3); }, kNotTransferFile},

        // "version".
        {"version 2", [] { return withMember("version", 2); }, unsupportedVersion("2")},
        {"version missing", [] { return without("version"); }, unsupportedVersion("?")},
        {"version as text", [] { return withMember("version", "1"); }, unsupportedVersion("1")},
        {"version as other text", [] { return withMember("version", "un"); }, unsupportedVersion("un")},
        {"version 0", [] { return withMember("version", 0); }, unsupportedVersion("0")},
        {"version -1", [] { return withMember("version", -1); }, unsupportedVersion("-1")},
        {"version 1.5", [] { return withMember("version", 1.5); }, unsupportedVersion("1.5")},
        {"version 2.0", [] { return withMember("version", 2.0); }, unsupportedVersion("2")},
        // Plain decimal, however large or small.
        {"version 1e20", [] { return withMember("version", 1e20); },
         unsupportedVersion("100000000000000000000")},
        {"version -2.5e21", [] { return withMember("version", -2.5e21); },
         unsupportedVersion("-2500000000000000000000")},
        {"version 1.5e-7", [] { return withMember("version", 1.5e-7); }, unsupportedVersion("0.00000015")},
        {"version null", [] { return withMember("version", nullptr); }, unsupportedVersion("?")},
        {"version true", [] { return withMember("version", true); }, unsupportedVersion("?")},
        {"version 1.0", [] { return withMember("version", 1.0); }, "", entries},
        {"version checked before kdf",
         [] {
             Header header = validHeader();
             header["version"] = 3;
             header["kdf"] = "scrypt";
             return written(header);
         },
         unsupportedVersion("3")},

        // "kdf" and "cipher".
        {"kdf different", [] { return withMember("kdf", "PBKDF2-HMAC-SHA512"); }, kUnsupportedAlgorithm},
        {"kdf in other case", [] { return withMember("kdf", "pbkdf2-hmac-sha256"); }, kUnsupportedAlgorithm},
        {"kdf missing", [] { return without("kdf"); }, kUnsupportedAlgorithm},
        {"kdf not a string", [] { return withMember("kdf", 256); }, kUnsupportedAlgorithm},
        {"cipher different", [] { return withMember("cipher", "AES-128-GCM"); }, kUnsupportedAlgorithm},
        {"cipher missing", [] { return without("cipher"); }, kUnsupportedAlgorithm},
        {"cipher checked before iterations",
         [] {
             Header header = validHeader();
             header["cipher"] = "ChaCha20-Poly1305";
             header["iterations"] = 1;
             return written(header);
         },
         kUnsupportedAlgorithm},

        // "iterations".
        {"iterations 99999", [] { return withMember("iterations", 99999); }, kInvalidParameters},
        {"iterations 5000001", [] { return withMember("iterations", 5000001); }, kInvalidParameters},
        {"iterations 1.5", [] { return withMember("iterations", 1.5); }, kInvalidParameters},
        {"iterations 100000.5", [] { return withMember("iterations", 100000.5); }, kInvalidParameters},
        {"iterations as text", [] { return withMember("iterations", "600000"); }, kInvalidParameters},
        {"iterations missing", [] { return without("iterations"); }, kInvalidParameters},
        {"iterations negative", [] { return withMember("iterations", -600000); }, kInvalidParameters},
        {"iterations that wrap to 100000 in 32 bits",
         [] { return withMember("iterations", 4294967296ULL + 100000); }, kInvalidParameters},
        {"iterations beyond 64 bits", [] { return withMember("iterations", 1e30); }, kInvalidParameters},
        {"iterations beyond what the parser reads",
         [] {
             auto text = withMember("iterations", 7);
             return text.replace(text.find(": 7,"), 4, ": 1e999,");
         },
         kNotTransferFile},
        {"iterations checked before salt",
         [] {
             Header header = validHeader();
             header["iterations"] = 99999;
             header["salt"] = binary(15);
             return written(header);
         },
         kInvalidParameters},
        // With a 15-byte salt, reaching "Fichier corrompu." shows the count passed its check.
        {"iterations 100000 accepted",
         [] {
             Header header = validHeader();
             header["iterations"] = 100000;
             header["salt"] = binary(15);
             return written(header);
         },
         kCorrupt},
        {"iterations 5000000 accepted",
         [] {
             Header header = validHeader();
             header["iterations"] = 5000000;
             header["salt"] = binary(15);
             return written(header);
         },
         kCorrupt},
        {"iterations 100000.0 accepted", [] { return withMember("iterations", 100000.0); }, "", entries},

        // "salt", "nonce", "tag", "data".
        {"salt of 15 bytes", [] { return withMember("salt", binary(15)); }, kCorrupt},
        {"salt with a line break",
         [] {
             auto salt = validHeader()["salt"].get<std::string>();
             return withMember("salt", salt.insert(12, "\n"));
         },
         kCorrupt},
        {"salt without padding",
         [] {
             auto salt = validHeader()["salt"].get<std::string>();
             return withMember("salt", salt.substr(0, salt.size() - 2));
         },
         kCorrupt},
        {"salt not a string", [] { return withMember("salt", 16); }, kCorrupt},
        {"salt missing", [] { return without("salt"); }, kCorrupt},
        {"nonce of 11 bytes", [] { return withMember("nonce", binary(11)); }, kCorrupt},
        {"nonce of 13 bytes", [] { return withMember("nonce", binary(13)); }, kCorrupt},
        {"nonce with a space",
         [] {
             auto nonce = validHeader()["nonce"].get<std::string>();
             return withMember("nonce", nonce.insert(8, " "));
         },
         kCorrupt},
        {"tag of 15 bytes", [] { return withMember("tag", binary(15)); }, kCorrupt},
        {"tag of 17 bytes", [] { return withMember("tag", binary(17)); }, kCorrupt},
        {"tag null", [] { return withMember("tag", nullptr); }, kCorrupt},
        {"data empty", [] { return withMember("data", ""); }, kCorrupt},
        {"data missing", [] { return without("data"); }, kCorrupt},
        {"data in the URL alphabet",
         [] {
             auto data = validHeader()["data"].get<std::string>();
             for (auto& c : data)
                 c = c == '+' ? '-' : c == '/' ? '_' : c;
             return withMember("data", data + "-_-_");
         },
         kCorrupt},

        // Opening the payload.
        {"wrong pass phrase", valid, kWrongPassphrase, {}, "phrase de test!"},
        {"short pass phrase is not refused here", valid, kWrongPassphrase, {}, "court"},
        {"changed byte of the salt", [] { return withChangedByte("salt"); }, kWrongPassphrase},
        {"changed byte of the nonce", [] { return withChangedByte("nonce"); }, kWrongPassphrase},
        {"changed byte of the tag", [] { return withChangedByte("tag"); }, kWrongPassphrase},
        {"changed byte of the data", [] { return withChangedByte("data"); }, kWrongPassphrase},
        {"iterations changed within bounds", [] { return withMember("iterations", 100001); },
         kWrongPassphrase},
        {"salt of 32 bytes used whole",
         [] {
             TransferFileRecipe recipe;
             recipe.salt = std::string(32, '\x33');
             return written(sealedHeader(recipe));
         },
         "", entries},

        // The payload.
        {"payload an array", [] { return withPayload("[]"); }, kCorrupt},
        {"payload a number", [] { return withPayload("42"); }, kCorrupt},
        {"payload not JSON", [] { return withPayload("connections"); }, kCorrupt},
        {"payload not UTF-8", [] { return withPayload("{\"connections\":[{\"host\":\"\xFF\"}]}"); },
         kCorrupt},
        {"connections missing", [] { return withPayload(R"({"sourceApp":"Autre"})"); }, ""},
        {"connections not an array", [] { return withPayload(R"({"connections":{"host":"h"}})"); }, ""},
        {"connections as text", [] { return withPayload(R"({"connections":"h"})"); }, ""},
        {"elements that are not objects",
         [] { return withPayload(R"({"connections":[1,"h",null,[],true,{"host":"h","useRoot":1}]})"); }, "",
         std::vector<ConnectionEntry>{{}, {}, {}, {}, {}, {"h", "", "", true, false}}},
        {"odd exportedAt, sourceApp and appVersion",
         [] {
             return withPayload(R"({"exportedAt":12,"sourceApp":null,"appVersion":["x"],)"
                                R"("connections":[{"password":"p","username":"u","host":"h"}]})");
         },
         "", std::vector<ConnectionEntry>{{"h", "u", "p", false, false}}},
    };

    TempDir dir;
    std::vector<std::pair<fs::path, std::string>> files;
    for (const auto& c : cases) {
        files.emplace_back(dir / (std::to_string(files.size()) + ".zqf"), c.passphrase);
        writeFile(files.back().first, c.file());
    }
    const auto outcomes = importAll(files);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(outcomes[i].error, cases[i].error) << cases[i].name;
        EXPECT_EQ(outcomes[i].entries, cases[i].entries) << cases[i].name;
    }
}

TEST(ImportConnections, RefusesWhatCannotBeReadAsAFile) {
    TempDir dir;
    fs::create_directory(dir / "dossier.zqf");
    ASSERT_EQ(::mkfifo((dir / "tube.zqf").c_str(), 0600), 0);
    for (const char* name : {"absent.zqf", "dossier.zqf", "tube.zqf"}) {
        // A FIFO with no writer would block a reader forever: it must be refused, not waited on.
        EXPECT_EQ(importOutcome(dir / name, TransferFileRecipe{}.passphrase).error, kNotTransferFile) << name;
    }
}

// A NUL byte has no place in JSON text: the whole file is parsed, never only up to the first one.
TEST(ImportConnections, RefusesANulByteAnywhereInTheFile) {
    const std::string nul(1, '\0');
    const std::string valid = written(validHeader());
    std::string betweenMembers = valid;
    betweenMembers.insert(betweenMembers.find(",\n") + 1, nul);
    std::string insideFormat = valid;
    insideFormat.insert(insideFormat.find("Data\"") + 4, nul);
    const struct {
        const char* name;
        std::string file;
        std::string error;
    } cases[] = {
        {"NUL after the JSON", valid + nul, kNotTransferFile},
        {"NULs after the JSON", valid + "\n" + std::string(4096, '\0'), kNotTransferFile},
        {"NUL after the byte-order mark and JSON", "\xEF\xBB\xBF" + valid + nul, kNotTransferFile},
        {"NUL before the JSON", nul + valid, kNotTransferFile},
        {"NUL between members", betweenMembers, kNotTransferFile},
        {"NUL inside the format", insideFormat, kNotTransferFile},
        {"NUL only", nul, kNotTransferFile},
        {"NULs only", std::string(64, '\0'), kNotTransferFile},
        // The sealed payload is held to the same rule.
        {"NUL after the payload", withPayload(TransferFileRecipe{}.payload + nul), kCorrupt},
    };
    TempDir dir;
    std::vector<std::pair<fs::path, std::string>> files;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        files.emplace_back(dir / (std::to_string(i) + ".zqf"), TransferFileRecipe{}.passphrase);
        writeFile(files.back().first, cases[i].file);
    }
    const auto outcomes = importAll(files);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(outcomes[i].error, cases[i].error) << cases[i].name;
        EXPECT_TRUE(outcomes[i].entries.empty()) << cases[i].name;
    }
}

TEST(ImportConnections, EndsEveryHostileFileWithOneOfItsTexts) {
    const std::string deep(1'000'000, '[');
    std::string deepVersion = written(validHeader());
    deepVersion.replace(deepVersion.find("\"version\": 1"), 12,
                        "\"version\": " + std::string(200'000, '[') + std::string(200'000, ']'));
    const std::pair<std::string, std::string> files[] = {
        {deep, kNotTransferFile},
        {"{\"format\":\"Vyr Corvenshale Data\",\"x\":" + deep, kNotTransferFile},
        {deepVersion, unsupportedVersion("?")},
        {withMember("version", 1e300), unsupportedVersion("1" + std::string(300, '0'))},
        {std::string(100'000, '{'), kNotTransferFile},
    };
    TempDir dir;
    for (const auto& [bytes, error] : files) {
        writeFile(dir / "hostile.zqf", bytes);
        EXPECT_EQ(importOutcome(dir / "hostile.zqf", "x").error, error) << bytes.substr(0, 60);
    }
}

// Random damage to a valid file: whatever it does, the import either reads the same list (the
// damage hit only white space) or ends with one of its own texts; never a crash, a hang or an
// exception of another kind.
TEST(ImportConnections, SurvivesRandomDamageToAValidFile) {
    const std::string original = written(validHeader());
    using namespace std::string_literals;
    const std::string interesting = "\"{}[],:0123456789eE.-+/=A\\\n \x00\xFF\xC3\xEF"s;
    const std::regex version(
        R"(Version du fichier non prise en charge \(.*\)\. Mettez à jour l'application\.)");
    const std::string known[] = {kNotTransferFile, kUnsupportedAlgorithm, kInvalidParameters, kCorrupt,
                                 kWrongPassphrase};
    std::mt19937 random(20261217);
    const auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };

    const auto damageAnywhere = [&](std::string& bytes) {
        const auto damages = 1 + below(3);
        for (std::size_t d = 0; d < damages && !bytes.empty(); ++d) {
            const auto at = below(bytes.size());
            switch (below(6)) {
            case 0:
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
                break;
            case 1:
                bytes[at] = interesting[below(interesting.size())];
                break;
            case 2:
                bytes.erase(at, 1 + below(4));
                break;
            case 3:
                bytes.insert(at, 1, interesting[below(interesting.size())]);
                break;
            case 4:
                bytes.resize(at);
                break;
            case 5:
                bytes.insert(at, bytes.substr(below(bytes.size()), below(20)));
                break;
            }
        }
    };
    const char* const binaryMembers[] = {"salt", "nonce", "tag", "data"};
    const std::string base64Symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

    TempDir dir;
    std::vector<std::string> damaged;
    std::vector<std::pair<fs::path, std::string>> files;
    for (int round = 0; round < 120; ++round) {
        std::string bytes = original;
        if (round % 2 == 0) {
            // Keep the JSON whole and damage one character of a Base64 value, so that the
            // decoding, the lengths and the authentication are reached.
            const std::string member = "\"" + std::string(binaryMembers[below(4)]) + "\": \"";
            const auto start = original.find(member) + member.size();
            const auto length = original.find('"', start) - start;
            bytes[start + below(length)] = base64Symbols[below(base64Symbols.size())];
        } else {
            damageAnywhere(bytes);
        }
        files.emplace_back(dir / (std::to_string(round) + ".zqf"), TransferFileRecipe{}.passphrase);
        writeFile(files.back().first, bytes);
        damaged.push_back(std::move(bytes));
    }

    const auto outcomes = importAll(files);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].error.empty()) {
            EXPECT_EQ(outcomes[i].entries, recipeEntries()) << damaged[i];
        } else {
            const bool expected =
                std::find(std::begin(known), std::end(known), outcomes[i].error) != std::end(known) ||
                std::regex_match(outcomes[i].error, version);
            EXPECT_TRUE(expected) << outcomes[i].error << "\n" << damaged[i];
        }
    }
}
