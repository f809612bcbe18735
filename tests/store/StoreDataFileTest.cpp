/*
 * Checks how connection records become JSON bytes, how those bytes are saved and read back, and
 * what happens when the file is missing, damaged or of the wrong kind. Tests that touch the disk
 * build a store with storeAt on a path in a TempDir made for them, so no test depends on another.
 * Reading content that is neither blank nor a JSON array gives an empty list and leaves a copy
 * beside the file, which quarantineCopies finds by its prefix. Saving goes through a sibling
 * ending in ".tmp" that then replaces the data file, and the failure cases break those steps with
 * real folders, fifos and mounts. Byte texts and French messages are compared exactly, so a change
 * of layout or wording fails here.
 */
#include "platform/files/FileError.h"
#include "store/KeychainCipher.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "tests/store/Mounts.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/Fifo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <thread>

using vyr::files::FileError;
using vyr::store::ConnectionModel;
using vyr::store::KeychainCipher;
using vyr::store::Store;
using vyr::store::StoreError;
using vyr::testing::model;
using vyr::testing::namesStartingWith;
using vyr::testing::permissionsOf;
using vyr::testing::readFile;
using vyr::testing::ScopedMount;
using vyr::testing::ScopedUmask;
using vyr::testing::TempDir;
using vyr::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Reading and saving never touch the cipher.
Store storeAt(const fs::path& dataFile) {
    // The one import made through this store, in the fifo test, has an empty password, so it asks
    // for no key either.
    return Store(dataFile, std::make_shared<KeychainCipher>("Vyr Corvenshale unused", "unused"));
}

// Gives bare file names, not paths: callers join them to the folder again with dir / copy. Links
// count too, which the test with taken names relies on.
std::vector<std::string> quarantineCopies(const TempDir& dir) {
    return namesStartingWith(dir.path(), "data.VYR.corrompu-");
}

} // namespace

// Holds encode and save to the same bytes: two-space indentation, the fields in a fixed order,
// null for an absent password, "[]" for an empty list and no line feed at the end.
TEST(StoreSave, WritesTheExactBytesForZeroOneAndTwoRecords) {
    struct Case {
        std::vector<ConnectionModel> models;
        std::string bytes;
    };
    const Case cases[] = {
        {{}, "[]"},
        {{model("h", "u", std::nullopt, "mac1:abc=", false)},
         "[\n"
         "  {\n"
         "    \"Host\": \"h\",\n"
         "    \"Username\": \"u\",\n"
         "    \"Password\": null,\n"
         "    \"EncryptedPassword\": \"mac1:abc=\",\n"
         "    \"UseRoot\": false\n"
         "  }\n"
         "]"},
        {{model("a/\u00e9\u2028\x7f", "x\x01y", "", std::nullopt, true), model("", "", "p\"\\\n", "", false)},
         "[\n"
         "  {\n"
         "    \"Host\": \"a/\u00e9\u2028\x7f\",\n"
         "    \"Username\": \"x\\u0001y\",\n"
         "    \"Password\": \"\",\n"
         "    \"EncryptedPassword\": null,\n"
         "    \"UseRoot\": true\n"
         "  },\n"
         "  {\n"
         "    \"Host\": \"\",\n"
         "    \"Username\": \"\",\n"
         "    \"Password\": \"p\\\"\\\\\\n\",\n"
         "    \"EncryptedPassword\": \"\",\n"
         "    \"UseRoot\": false\n"
         "  }\n"
         "]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Store::encode(c.models), c.bytes);
        TempDir dir;
        const auto store = storeAt(dir / "data.VYR");
        store.save(c.models);
        EXPECT_EQ(readFile(dir / "data.VYR"), c.bytes);
        // Equality here also proves that an empty password and an absent one stay distinct: ""
        // comes back as "" and null as nothing.
        EXPECT_EQ(store.readModels(), c.models);
    }
}

// Building a record does not throw on a wrong shape: a value that is not an object gives a blank
// record, and a field of the wrong type gets its default.
TEST(ConnectionModel, ReadsAnyJsonValueAsARecord) {
    struct Case {
        const char* json;
        ConnectionModel expected;
    };
    // UseRoot is true for true and for a number equal to 1, so 1 and 1.0 pass while 0, 2, 0.5, -1,
    // null and the text "true" do not. Field names are case-sensitive: "host" does not replace
    // "Host". An array is not searched for an object inside it.
    const Case cases[] = {
        {R"(5)", model("", "", std::nullopt, std::nullopt, false)},
        {R"("text")", model("", "", std::nullopt, std::nullopt, false)},
        {R"([{"Host": "h"}])", model("", "", std::nullopt, std::nullopt, false)},
        {R"({"Host": " H ", "Username": "\u00e9", "Password": "p", "EncryptedPassword": "e", "UseRoot": true})",
         model(" H ", "\u00e9", "p", "e", true)},
        {R"({"Host": 5, "UseRoot": "true"})", model("", "", std::nullopt, std::nullopt, false)},
        {R"({"Host": "h", "UseRoot": 1})", model("h", "", std::nullopt, std::nullopt, true)},
        {R"({"UseRoot": 0})", model("", "", std::nullopt, std::nullopt, false)},
        {R"({"UseRoot": 2})", model("", "", std::nullopt, std::nullopt, false)},
        {R"({"UseRoot": 1.0})", model("", "", std::nullopt, std::nullopt, true)},
        {R"({"UseRoot": 0.5})", model("", "", std::nullopt, std::nullopt, false)},
        {R"({"UseRoot": -1})", model("", "", std::nullopt, std::nullopt, false)},
        {R"({"UseRoot": null})", model("", "", std::nullopt, std::nullopt, false)},
        {R"({"Host": "h", "Other": "x", "host": "lower"})",
         model("h", "", std::nullopt, std::nullopt, false)},
        {R"({"Password": null, "EncryptedPassword": 3})", model("", "", std::nullopt, std::nullopt, false)},
        {R"({"Password": "", "EncryptedPassword": ""})", model("", "", "", "", false)},
        {R"({"Username": ["u"], "Password": {"a": 1}})", model("", "", std::nullopt, std::nullopt, false)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionModel(nlohmann::json::parse(c.json)), c.expected) << c.json;
}

TEST(StoreReadModels, ReadsEachKindOfFile) {
    // With nothing masked, the 0600 expected of the copies must come from the mode that the store
    // asks for, not from the umask of whoever runs the tests.
    ScopedUmask open(0);
    struct Case {
        const char* what;
        std::optional<std::string> bytes; // nothing: no file
        std::vector<ConnectionModel> expected;
        size_t quarantined;
    };
    const std::string record =
        R"({"Host": "h", "Username": "u", "EncryptedPassword": "mac1:x", "UseRoot": true})";
    const ConnectionModel h = model("h", "u", std::nullopt, "mac1:x", true);
    const ConnectionModel blank = model("", "", std::nullopt, std::nullopt, false);
    // Three outcomes are covered. Blank content, where a byte-order mark and Unicode spaces count
    // as blank, reads as an empty list with no copy. An array is accepted whatever its elements
    // are, each one becoming a record. Other JSON values and broken text also read as an empty
    // list, but make one copy.
    const Case cases[] = {
        {"missing", std::nullopt, {}, 0},
        {"empty", "", {}, 0},
        {"spaces and line feeds", " \n\n  \r\n\t", {}, 0},
        {"line separator only", "\u2028\u00a0", {}, 0},
        {"byte-order mark only", "\xEF\xBB\xBF", {}, 0},
        {"byte-order mark and spaces", "\xEF\xBB\xBF \n", {}, 0},
        {"byte-order mark and array", "\xEF\xBB\xBF[" + record + "]", {h}, 0},
        {"array", "[" + record + "," + record + "]", {h, h}, 0},
        {"empty array", "[]", {}, 0},
        {"array of non-objects", R"([5, "text"])", {blank, blank}, 0},
        {"odd field types",
         R"([{"Host": 5, "UseRoot": "true"}, {"Host": "x", "UseRoot": 1}])",
         {blank, model("x", "", std::nullopt, std::nullopt, true)},
         0},
        {"empty object", "{}", {}, 1},
        {"object", "{\"Host\": \"h\"}", {}, 1},
        {"null", "null", {}, 1},
        {"number", "5", {}, 1},
        {"text", "\"[]\"", {}, 1},
        {"boolean", "true", {}, 1},
        {"unclosed array", "[" + record, {}, 1},
        {"prose", "Ceci n'est pas du JSON.", {}, 1},
        {"invalid UTF-8", "\xff\xfe", {}, 1},
        // A NUL byte has no place in JSON text: the whole file is read, not up to the first one.
        {"NUL after the array", "[" + record + "]" + std::string(1, '\0'), {}, 1},
        {"NULs after the array", "[" + record + "]\n" + std::string(4096, '\0'), {}, 1},
        {"NUL after the byte-order mark and array", "\xEF\xBB\xBF[]" + std::string(1, '\0'), {}, 1},
        {"NUL between elements", "[" + record + "," + std::string(1, '\0') + record + "]", {}, 1},
        {"NUL inside a text", R"([{"Host": "h)" + std::string(1, '\0') + R"("}])", {}, 1},
        {"NUL only", std::string(1, '\0'), {}, 1},
        {"NULs only", std::string(64, '\0'), {}, 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto dataFile = dir / "data.VYR";
        if (c.bytes)
            writeFile(dataFile, *c.bytes);
        EXPECT_EQ(storeAt(dataFile).readModels(), c.expected) << c.what;
        const auto copies = quarantineCopies(dir);
        // This must stop the test: the loop over the copies dereferences c.bytes, which holds
        // nothing in the "missing" case, and only the count of 0 asserted here keeps that loop
        // from running.
        ASSERT_EQ(copies.size(), c.quarantined) << c.what;
        if (c.bytes)
            EXPECT_EQ(readFile(dataFile), *c.bytes) << c.what << ": the data file must stay in place";
        else
            EXPECT_FALSE(fs::exists(dataFile)) << c.what;
        // The copy must hold the full bytes, NULs included, since it is what remains of the
        // damaged content once a later save replaces the data file.
        for (const auto& copy : copies) {
            EXPECT_EQ(readFile(dir / copy), *c.bytes) << c.what;
            EXPECT_EQ(permissionsOf(dir / copy), 0600u) << c.what;
        }
        // Counts whatever is in the folder, so a stray sibling fails too: "{}" must give 1 + 1 = 2
        // entries, "[]" gives 1 and the missing file gives 0.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  (c.bytes ? 1 : 0) + static_cast<long>(c.quarantined))
            << c.what << ": nothing else is created";
    }
}

TEST(StoreReadModels, NamesTheQuarantineCopyByTheTimeInMillisecondsAndMakesOneEachRead) {
    TempDir dir;
    const auto dataFile = dir / "data.VYR";
    writeFile(dataFile, "{}");
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    EXPECT_TRUE(storeAt(dataFile).readModels().empty());
    // Puts the two reads in different milliseconds. Within the same one they would want the same
    // name, and the count of 2 below could fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(storeAt(dataFile).readModels().empty());
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const auto copies = quarantineCopies(dir);
    ASSERT_EQ(copies.size(), 2u);
    for (const auto& copy : copies) {
        const auto stamp = copy.substr(std::string("data.VYR.corrompu-").size());
        // Milliseconds since 1970 have 13 digits from 2001 (1000000000000) until 2286, so a stamp
        // in seconds, with 10 digits, fails here.
        ASSERT_EQ(stamp.size(), 13u) << copy;
        ASSERT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << copy;
        // std::stoll cannot throw here, because the two assertions above let through nothing but
        // 13 digits.
        EXPECT_GE(std::stoll(stamp), before);
        EXPECT_LE(std::stoll(stamp), after);
    }
}

TEST(StoreReadModels, NeverOverwritesOrWritesThroughWhatHoldsTheQuarantineName) {
    TempDir dir;
    writeFile(dir / "data.VYR", "{}");
    writeFile(dir / "victim", "untouched");
    // Every name that the next few seconds could give is already taken by a link.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // One link for each millisecond of the next 5 seconds, starting from a time taken before the
    // read. The read must happen within that window to meet a taken name.
    for (auto stamp = now; stamp < now + 5000; ++stamp)
        fs::create_symlink(dir / "victim", dir / ("data.VYR.corrompu-" + std::to_string(stamp)));
    EXPECT_TRUE(storeAt(dir / "data.VYR").readModels().empty());
    EXPECT_EQ(readFile(dir / "victim"), "untouched");
    // Exactly the 5000 planted links: the store neither replaced one nor picked another name. A
    // read later than the window would find a free name and make it 5001.
    EXPECT_EQ(quarantineCopies(dir).size(), 5000u);
    EXPECT_EQ(readFile(dir / "data.VYR"), "{}");
}

TEST(StoreReadModels, AnUnreadableFileReadsAsEmpty) {
    TempDir dir;
    // A folder where the file should be cannot be read; its copy fails too, which is ignored.
    fs::create_directory(dir / "data.VYR");
    // Makes the folder non-empty, so that the test can see that neither the read nor the failed
    // copy disturbed what it holds.
    writeFile(dir / "data.VYR/inside", "kept");
    EXPECT_TRUE(storeAt(dir / "data.VYR").readModels().empty());
    EXPECT_EQ(readFile(dir / "data.VYR/inside"), "kept");
    EXPECT_TRUE(quarantineCopies(dir).empty()) << "a failed copy leaves nothing half-made";
}

TEST(StoreReadModels, AFifoAtTheDataFileNameIsRefusedWithoutBlocking) {
    TempDir dir;
    vyr::testing::makeFifo(dir / "data.VYR");
    const auto store = storeAt(dir / "data.VYR");
    // An ordinary open of a fifo for reading waits until a writer comes, so a store that did not
    // check the kind of file could hang here instead of returning an empty list.
    EXPECT_TRUE(
        vyr::testing::readWithoutBlocking(dir / "data.VYR", [&] { return store.readModels(); }).empty());
    EXPECT_TRUE(quarantineCopies(dir).empty());

    // An import, which must copy the file to its backup first, refuses with a clear error.
    const auto importError = vyr::testing::readWithoutBlocking(dir / "data.VYR", [&] {
        // The exception is caught inside the callback and handed out as text. "no error" stands
        // for an import that went through, and fails the comparison below.
        try {
            storeAt(dir / "data.VYR").importEntries({{"h", "u", "", false, false}});
        } catch (const FileError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    });
    EXPECT_EQ(importError, "Impossible de lire « " + (dir / "data.VYR").string() +
                               " » : ce n'est pas un fichier ordinaire.");
    EXPECT_TRUE(fs::is_fifo(dir / "data.VYR"));
    EXPECT_FALSE(fs::exists(dir / "data.VYR.bak"));
}

TEST(StoreSave, WritesRecordsThatReadBackEqualInOrder) {
    ScopedUmask open(0);
    TempDir dir;
    // Neither "new" nor "folder" exists yet, so the first save has to create both levels.
    const auto dataFile = dir / "new/folder/data.VYR";
    // Mixes what could be lost on the way: control characters, quotes, line separators, a
    // character outside the basic plane, spaces at the ends, and absent passwords next to empty
    // ones.
    const std::vector<ConnectionModel> models = {
        model("h\u00f4te.example", "u\"\\\n\r\t\x01\x1f", std::nullopt, "mac1:AAAA", false),
        model(" spaced ", "\u2028\u2029/\x7f\U0001F600", "", "", true),
        model("", "", "legacy", std::nullopt, false),
    };
    const auto store = storeAt(dataFile);
    store.save(models);
    EXPECT_EQ(readFile(dataFile), Store::encode(models));
    EXPECT_EQ(permissionsOf(dataFile), 0600u);
    EXPECT_EQ(store.readModels(), models);
    EXPECT_FALSE(fs::exists(dir / "new/folder/data.VYR.tmp"));

    // A stale sibling is overwritten, and no sibling remains.
    writeFile(dir / "new/folder/data.VYR.tmp", "stale");
    store.save({});
    EXPECT_EQ(readFile(dataFile), "[]");
    EXPECT_FALSE(fs::exists(dir / "new/folder/data.VYR.tmp"));
    EXPECT_TRUE(store.readModels().empty());

    // A link planted at the sibling's name is replaced, never written through.
    writeFile(dir / "victim", "untouched");
    fs::create_symlink(dir / "victim", dir / "new/folder/data.VYR.tmp");
    store.save(models);
    EXPECT_EQ(readFile(dir / "victim"), "untouched");
    EXPECT_EQ(store.readModels(), models);
    // Had the planted link been kept as the sibling, moving it into place would have turned the
    // data file itself into a link to "victim".
    EXPECT_FALSE(fs::is_symlink(dataFile));
    EXPECT_EQ(permissionsOf(dataFile), 0600u);
}

TEST(StoreSave, AFailedSaveThrowsTheFileErrorAndLeavesTheDataFileAsItWas) {
    const std::string old = Store::encode({model("old", "u", std::nullopt, "mac1:old", false)});
    // Each record takes at least 140 bytes once encoded, so the list needs over 280,000 bytes and
    // cannot fit on the 64 KB disk of the "disk full" case.
    std::vector<ConnectionModel> bigList;
    for (int i = 0; i < 2000; ++i)
        bigList.push_back(model("host" + std::to_string(i), "user", "clear-password", std::nullopt, false));

    // Each case breaks one step of the save in a folder that holds the old data file.
    struct Case {
        const char* what;
        // Receives the mount from the loop instead of making its own, so that the mount is still
        // there when the save runs after this function has returned.
        std::function<void(const fs::path& folder, ScopedMount& mount)> breakStep;
        int expectedErrno;
        // Path, from the test's folder, of the file whose bytes must not change. It is not the
        // data file in each case: the first step turns "folder" into a file, and the last puts a
        // folder at the data file's name.
        const char* untouched;
        std::string text; // the whole text, with the test's folder in place of "{dir}"
    };
    const Case cases[] = {
        {"folder creation: folder replaced by a file",
         [](const fs::path& folder, ScopedMount&) {
             fs::remove_all(folder);
             writeFile(folder, "a file");
         },
         ENOTDIR, "folder", "Impossible de créer le dossier « {dir}/folder » : Not a directory."},
        {"sibling creation: read-only folder",
         [](const fs::path& folder, ScopedMount& mount) { ScopedMount::readOnly(mount, folder); }, EROFS,
         "folder/data.VYR", "Impossible de créer « {dir}/folder/data.VYR.tmp » : Read-only file system."},
        {"sibling write: disk full",
         [old](const fs::path& folder, ScopedMount& mount) {
             // The mount hides the old data file that the loop wrote in the folder, so it is
             // written again on the small disk.
             ScopedMount::tinyTmpfs(mount, folder, 64 * 1024);
             writeFile(folder / "data.VYR", old);
         },
         ENOSPC, "folder/data.VYR",
         "Impossible d'écrire « {dir}/folder/data.VYR.tmp » : No space left on device."},
        {"sibling removal: a folder in its place",
         [](const fs::path& folder, ScopedMount&) {
             fs::create_directories(folder / "data.VYR.tmp");
             writeFile(folder / "data.VYR.tmp/inside", "x");
         },
         EISDIR, "folder/data.VYR",
         "Impossible de supprimer « {dir}/folder/data.VYR.tmp » : Is a directory."},
        {"replacement: a folder at the target",
         [](const fs::path& folder, ScopedMount&) {
             // A file cannot be renamed over a folder, so the sibling is written in full and only
             // the last step fails, with EISDIR.
             fs::remove(folder / "data.VYR");
             fs::create_directories(folder / "data.VYR");
             writeFile(folder / "data.VYR/inside", "x");
         },
         EISDIR, "folder/data.VYR/inside",
         "Impossible de remplacer « {dir}/folder/data.VYR » : Is a directory."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Declared after dir, so it is destroyed first, before the folder that it may cover.
        ScopedMount mount;
        fs::create_directories(dir / "folder");
        writeFile(dir / "folder/data.VYR", old);
        c.breakStep(dir / "folder", mount);
        // A failed assertion in a helper only leaves that helper. Without this check the test
        // would go on with a step that was not broken.
        if (::testing::Test::HasFatalFailure())
            return;
        // Read after the step is broken, since some cases create or rewrite the file that is
        // compared.
        const auto before = readFile(dir / c.untouched);
        try {
            storeAt(dir / "folder/data.VYR").save(bigList);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FileError& e) {
            EXPECT_EQ(e.code().value(), c.expectedErrno) << c.what << ": " << e.what();
            auto text = c.text;
            // The folder's name changes on each run, so it is filled in here. Each text must hold
            // "{dir}", or find gives npos and replace throws.
            text.replace(text.find("{dir}"), 5, dir.path().string());
            EXPECT_EQ(e.what(), text) << c.what;
        }
        EXPECT_EQ(readFile(dir / c.untouched), before) << c.what;
        // Only these cases still have a readable data file. It must give the 1 old record, not
        // some of the 2000 new ones.
        if (std::string(c.untouched) == "folder/data.VYR")
            EXPECT_EQ(storeAt(dir / "folder/data.VYR").readModels().size(), 1u) << c.what;
    }
}

TEST(StoreSave, TheSaveAfterADiskFullFailureSucceeds) {
    TempDir dir;
    ScopedMount mount;
    // Here the test's folder itself is the small disk, so the data file and its sibling share the
    // 64 KB.
    ScopedMount::tinyTmpfs(mount, dir.path(), 64 * 1024);
    const auto store = storeAt(dir / "data.VYR");
    store.save({model("old", "u", std::nullopt, "", false)});
    std::vector<ConnectionModel> bigList(2000, model("host", "user", std::nullopt, "mac1:x", false));
    EXPECT_THROW(store.save(bigList), FileError);
    EXPECT_EQ(store.readModels(), std::vector<ConnectionModel>{model("old", "u", std::nullopt, "", false)});
    // The partial sibling left behind is replaced, and its space is given back.
    const std::vector<ConnectionModel> next(100, model("next", "u", std::nullopt, "", true));
    // These 100 records take about 12 KB. That fits beside the small data file, but not while the
    // failed save's sibling still fills the disk, so that sibling has to go before the new one is
    // written.
    store.save(next);
    EXPECT_EQ(store.readModels(), next);
    EXPECT_FALSE(fs::exists(dir / "data.VYR.tmp"));
}

// The kind alone decides the text, so no host or user name appears in it.
TEST(StoreError, NotFoundHasItsFrenchText) {
    EXPECT_STREQ(StoreError(StoreError::Kind::notFound).what(), "Connexion à modifier introuvable.");
}
