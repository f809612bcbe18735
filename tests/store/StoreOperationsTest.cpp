/*
 * Runs load, entries, remove and import on a real data file, with a real cipher whose key is in
 * the keyring. These operations share a first step: passwords still in clear are encrypted and the
 * file is saved, and only then does the asked work begin, so a cipher failure in that step stops
 * them before anything is written. Tests seed the file directly with encoded records, run one
 * operation, then judge it by the bytes, permissions or inode of the file. Import adds a further
 * stage, a backup of the existing data file before the new records are saved, and several tests
 * break or kill that stage to show that the data file and the earlier backup survive.
 */
#include "platform/files/FileError.h"
#include "store/CipherError.h"
#include "store/KeychainCipher.h"
#include "store/Store.h"
#include "tests/store/KeyringFixture.h"
#include "tests/store/Mounts.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using vyr::store::CipherError;
using vyr::store::ConnectionEntry;
using vyr::store::ConnectionModel;
using vyr::files::FileError;
using vyr::store::ImportCounts;
using vyr::store::KeychainCipher;
using vyr::store::kStatusDuplicateItem;
using vyr::store::Store;
using vyr::testing::inodeOf;
using vyr::testing::KeyringSlot;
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

// Two spellings of the same word: the first ends in the single character U+00E9, the second in "e"
// followed by the combining accent U+0301. Their bytes differ, but Unicode treats them as
// canonically equivalent.
constexpr const char* kPrecomposed = "caf\u00e9";
constexpr const char* kDecomposed = "cafe\u0301";

// A store on a fresh folder with a real cipher whose key lives in the sandbox's keyring.
class StoreOperations : public ::testing::Test {
  protected:
    StoreOperations()
        : cipher(std::make_shared<KeychainCipher>(slot.service, slot.account)), dataFile(dir / "data.VYR"),
          store(dataFile, cipher) {}

    // Seeds the file with the encoding alone, so a password in clear stays in clear until an
    // operation of the store migrates it.
    void writeModels(const std::vector<ConnectionModel>& models) {
        writeFile(dataFile, Store::encode(models));
    }

    // The last field, false here, marks a password that could not be decrypted. Tests that need it
    // true write the whole entry in braces.
    static ConnectionEntry entry(std::string host, std::string username, std::string password, bool useRoot) {
        return ConnectionEntry{std::move(host), std::move(username), std::move(password), useRoot, false};
    }

    // The order of these members matters, since they are built from top to bottom: the cipher
    // takes its names from slot, dataFile needs dir, and the store needs both dataFile and the
    // cipher. They are destroyed in reverse, so the store goes before its folder and its key.
    KeyringSlot slot;
    std::shared_ptr<KeychainCipher> cipher;
    TempDir dir;
    fs::path dataFile;
    Store store;
};

// A cipher that cannot get its key: the keyring holds an item of the wrong length.
struct BrokenCipher {
    // The bad item is planted after the cipher is built, so the tests rely on the cipher looking
    // for its key when it is used, not when it is made.
    BrokenCipher() : cipher(std::make_shared<KeychainCipher>(slot.service, slot.account)) {
        slot.plant("sixteen bytes!!!");
    }
    // Must stay above the cipher, whose construction reads the names held in this slot.
    KeyringSlot slot{"broken"};
    std::shared_ptr<KeychainCipher> cipher;
};

} // namespace

// A record is migrated when it has a non-empty clear password. If its encrypted field is absent
// (a) or empty (b), the clear text is encrypted into it. If it already holds something (c), that
// is kept and the clear text is dropped. An empty clear password (d) or none (e) leaves the record
// as it was.
TEST_F(StoreOperations, LoadMovesLegacyPasswordsIntoEncryptedFormOnce) {
    const auto sealedElsewhere = cipher->encrypt("kept cipher");
    writeModels({
        model("a", "u", "legacy-one", std::nullopt, false),
        model("b", "u", "legacy-two", "", true),
        model("c", "u", "ignored-plain", sealedElsewhere, false),
        model("d", "u", "", std::nullopt, false),
        model("e", "u", std::nullopt, std::nullopt, false),
    });
    const auto models = store.load();
    ASSERT_EQ(models.size(), 5u);
    for (const auto& m : {models[0], models[1], models[2]}) {
        EXPECT_FALSE(m.password) << m.host;
        ASSERT_TRUE(m.encrypted) << m.host;
        EXPECT_TRUE(m.encrypted->starts_with("mac1:")) << m.host;
    }
    EXPECT_EQ(cipher->decrypt(*models[0].encrypted), "legacy-one");
    EXPECT_EQ(cipher->decrypt(*models[1].encrypted), "legacy-two");
    // The same text as before, not a new encryption of "ignored-plain": the encrypted field wins
    // over the clear one.
    EXPECT_EQ(models[2].encrypted, sealedElsewhere);
    EXPECT_EQ(models[3], model("d", "u", "", std::nullopt, false));
    EXPECT_EQ(models[4], model("e", "u", std::nullopt, std::nullopt, false));
    EXPECT_TRUE(models[1].useRoot);

    const auto written = readFile(dataFile);
    // What load returns and what it wrote must be the same list, so a caller never holds records
    // that differ from the file.
    EXPECT_EQ(written, Store::encode(models));
    for (const char* secret : {"legacy-one", "legacy-two", "ignored-plain"})
        EXPECT_EQ(written.find(secret), std::string::npos) << secret;
    EXPECT_EQ(permissionsOf(dataFile), 0600u);

    // Nothing left to migrate: the second load writes nothing.
    const auto inode = inodeOf(dataFile);
    EXPECT_EQ(store.load(), models);
    EXPECT_EQ(inodeOf(dataFile), inode);
}

TEST_F(StoreOperations, LoadWritesNothingWhenThereIsNothingToMigrate) {
    EXPECT_TRUE(store.load().empty());
    EXPECT_FALSE(fs::exists(dataFile));
    // Neither record has a clear password to encrypt. They share host, user and flag, and both
    // remain, as load does not merge duplicates.
    writeModels({model("h", "u", std::nullopt, "mac1:x", false), model("h", "u", "", "", false)});
    const auto inode = inodeOf(dataFile);
    EXPECT_EQ(store.load().size(), 2u);
    EXPECT_EQ(inodeOf(dataFile), inode);
}

TEST(StoreLoad, ACipherFailureIsThrownAndNothingIsWritten) {
    BrokenCipher broken;
    TempDir dir;
    Store store(dir / "data.VYR", broken.cipher);
    // The clear password is what makes load ask for the key. A record without one would let it
    // succeed even with this cipher.
    const auto before = Store::encode({model("h", "u", "legacy", std::nullopt, false)});
    writeFile(dir / "data.VYR", before);
    try {
        store.load();
        FAIL() << "no error";
    } catch (const CipherError& e) {
        EXPECT_EQ(e.status(), kStatusDuplicateItem);
        // The message must not give away the password that was being encrypted.
        EXPECT_EQ(std::string(e.what()).find("legacy"), std::string::npos);
    }
    EXPECT_EQ(readFile(dir / "data.VYR"), before);
    EXPECT_FALSE(fs::exists(dir / "data.VYR.tmp"));
    EXPECT_THROW(store.entries(), CipherError);
    // This record is the very one to remove, yet the call fails: migration comes before the
    // matching, and it needs the key.
    EXPECT_THROW(store.remove("h", "u", false), CipherError);
    EXPECT_EQ(readFile(dir / "data.VYR"), before);
}

TEST_F(StoreOperations, RemoveOnAMissingFileCreatesNothing) {
    store.remove("h", "u", false);
    EXPECT_FALSE(fs::exists(dataFile));
    // Not a single name may appear in the folder, whether data file, sibling or backup.
    EXPECT_TRUE(namesStartingWith(dir.path(), "").empty());
}

// Removal compares host, user and flag without trimming or changing case, unlike the duplicate
// check of an import, which would take "Host" and " host" for "host".
TEST_F(StoreOperations, RemoveDropsEveryExactMatchAndKeepsTheRestInOrder) {
    const auto sealed = cipher->encrypt("pw");
    writeModels({
        model("host", "user", std::nullopt, sealed, false),       // dropped
        model("Host", "user", std::nullopt, sealed, false),       // host case differs
        model("host", "User", std::nullopt, sealed, false),       // user case differs
        model(" host", "user", std::nullopt, sealed, false),      // untrimmed
        model("host", "user", std::nullopt, sealed, true),        // flag differs
        model("host", "user", std::nullopt, "", false),           // dropped
        model(kPrecomposed, "user", std::nullopt, sealed, false), // kept: other host
        model("host", "user", "legacy", std::nullopt, false),     // dropped after migration
    });
    store.remove("host", "user", false);
    const auto left = store.readModels();
    // Three of the 8 records go: the two marked as dropped and the one whose password was migrated
    // first. What password a record holds plays no part in the match.
    ASSERT_EQ(left.size(), 5u);
    EXPECT_EQ(left[0].host, "Host");
    EXPECT_EQ(left[1].username, "User");
    EXPECT_EQ(left[2].host, " host");
    EXPECT_TRUE(left[3].useRoot);
    EXPECT_EQ(left[4].host, kPrecomposed);
    EXPECT_EQ(readFile(dataFile).find("legacy"), std::string::npos);

    // Canonically equivalent texts are the same connection.
    store.remove(kDecomposed, "user", false);
    // The stored host is the precomposed spelling and the request used the decomposed one, so 5
    // records become 4.
    EXPECT_EQ(store.readModels().size(), 4u);

    // Nothing matches: the list is saved unchanged.
    const auto before = readFile(dataFile);
    store.remove("absent", "user", false);
    // Compares bytes and not the inode, because this call does save the file again.
    EXPECT_EQ(readFile(dataFile), before);
}

TEST_F(StoreOperations, EntriesDecryptPasswordsAndFlagTheUndecryptable) {
    // A second slot gives a second key, so what it encrypts is well formed but cannot be opened
    // with the fixture's cipher.
    KeyringSlot otherSlot;
    KeychainCipher other(otherSlot.service, otherSlot.account);
    writeModels({
        model("a", "u", std::nullopt, cipher->encrypt("s\u00e9cret\n"), true),
        model("b", "u", std::nullopt, "mac1:AAAA", false),
        model("c", "u", std::nullopt, other.encrypt("foreign"), false),
        model("d", "u", std::nullopt, "", false),
        model("e", "u", "", std::nullopt, false),
        model("f", "u", std::nullopt, std::nullopt, false),
        model("g", "u", "legacy", std::nullopt, false),
        model("h", "u", "", cipher->encrypt("sealed wins"), false),
    });
    // A password that cannot be decrypted (b, c) gives an empty text and the flag, and the other
    // entries still come through. Records without a password (d, e, f) give the same empty text
    // without the flag. A key that cannot be had is another matter: entries then throws.
    const std::vector<ConnectionEntry> expected = {
        entry("a", "u", "s\u00e9cret\n", true),
        {"b", "u", "", false, true},
        {"c", "u", "", false, true},
        entry("d", "u", "", false),
        entry("e", "u", "", false),
        entry("f", "u", "", false),
        entry("g", "u", "legacy", false),
        entry("h", "u", "sealed wins", false),
    };
    EXPECT_EQ(store.entries(), expected);
    // The legacy password was migrated on the way.
    EXPECT_EQ(readFile(dataFile).find("legacy"), std::string::npos);
}

TEST_F(StoreOperations, ImportTrimsSkipsDuplicatesAndCountsThem) {
    // The stored host keeps its outer spaces and capitals, so the first two entries are recognised
    // only if the stored side is trimmed and lower-cased for the comparison as well.
    writeModels({model(" Server.Example ", "bob", std::nullopt, cipher->encrypt("old"), false),
                 model("host", kPrecomposed, std::nullopt, "", true)});
    const std::vector<ConnectionEntry> imported = {
        entry("server.example", "bob", "x", false),                // skipped: host case and spaces
        entry("\u2028SERVER.EXAMPLE\t", " bob\u0085", "x", false), // skipped
        entry("server.example", "Bob", " pw one ", false),         // added: user case counts
        entry("server.example", "bob", "pw two", true),            // added: flag differs
        entry("host", kDecomposed, "x", true),                     // skipped: canonical equivalence
        entry("  ", "user", "x", false),                           // ignored
        entry("host", "\n", "x", false),                           // ignored
        entry(" New.Host ", " carol ", "", false),                 // added, trimmed, empty password
        entry("new.host", "carol", "x", false),                    // skipped: added just before
        {"other", "dave", "", false, true},                        // added: the flag is not read
    };
    // Four added, then four skipped. The two entries with a blank host or user are in neither
    // count, which is why 10 entries give a total of 8.
    EXPECT_EQ(store.importEntries(imported), (ImportCounts{4, 4}));

    const auto models = store.readModels();
    ASSERT_EQ(models.size(), 6u);
    // The encrypted field is compared with itself, so this line checks the other fields only. The
    // next one checks the password by decrypting it.
    EXPECT_EQ(models[2], model("server.example", "Bob", std::nullopt, models[2].encrypted, false));
    // Host and user are trimmed but the password is not: its outer spaces belong to it.
    EXPECT_EQ(cipher->decrypt(*models[2].encrypted), " pw one ");
    EXPECT_EQ(cipher->decrypt(*models[3].encrypted), "pw two");
    EXPECT_TRUE(models[3].useRoot);
    // An empty password is stored as an empty encrypted field, without going through the cipher.
    EXPECT_EQ(models[4], model("New.Host", "carol", std::nullopt, "", false));
    EXPECT_EQ(models[5], model("other", "dave", std::nullopt, "", false));
    const auto written = readFile(dataFile);
    EXPECT_EQ(written.find("pw one"), std::string::npos);
    EXPECT_EQ(written.find("pw two"), std::string::npos);
}

TEST_F(StoreOperations, ImportBacksUpTheDataFileOnlyWhenItAddsToAnExistingOne) {
    ScopedUmask open(0);
    // No data file: no backup.
    EXPECT_EQ(store.importEntries({entry("a", "u", "pw", false)}), (ImportCounts{1, 0}));
    EXPECT_FALSE(fs::exists(dir / "data.VYR.bak"));
    EXPECT_EQ(permissionsOf(dataFile), 0600u);

    // Nothing added: nothing written, no backup.
    const auto inode = inodeOf(dataFile);
    // "A" is the same host as "a", which gives the one skipped, and the blank entry is not
    // counted.
    EXPECT_EQ(store.importEntries({entry("A", "u", "pw", false), entry("", "", "", false)}),
              (ImportCounts{0, 1}));
    EXPECT_EQ(inodeOf(dataFile), inode);
    EXPECT_FALSE(fs::exists(dir / "data.VYR.bak"));

    // A legacy password is migrated first, and the backup holds the migrated file.
    auto models = store.readModels();
    models.push_back(model("b", "u", "legacy", std::nullopt, false));
    // Written directly, because an import would have encrypted the password that this part needs
    // in clear.
    writeModels(models);
    // A stale backup is replaced; a link planted there is replaced, never written through.
    writeFile(dir / "victim", "untouched");
    fs::create_symlink(dir / "victim", dir / "data.VYR.bak");
    EXPECT_EQ(store.importEntries({entry("c", "u", "pw", false)}), (ImportCounts{1, 0}));
    EXPECT_EQ(readFile(dir / "victim"), "untouched");
    EXPECT_FALSE(fs::is_symlink(dir / "data.VYR.bak"));
    const auto backup = readFile(dir / "data.VYR.bak");
    EXPECT_EQ(backup.find("legacy"), std::string::npos);
    auto migrated = store.readModels();
    ASSERT_EQ(migrated.size(), 3u);
    // Takes off the record "c" that the import added. What remains, a and the migrated b, is the
    // list as it stood when the backup was made.
    migrated.pop_back();
    EXPECT_EQ(backup, Store::encode(migrated));
    EXPECT_EQ(permissionsOf(dir / "data.VYR.bak"), 0600u);

    // The next import replaces the backup with the file as it then stood.
    const auto beforeSecondImport = readFile(dataFile);
    // No clear password is left, so nothing is rewritten before the backup and the bytes can be
    // compared exactly.
    EXPECT_EQ(store.importEntries({entry("d", "u", "", true)}), (ImportCounts{1, 0}));
    EXPECT_EQ(readFile(dir / "data.VYR.bak"), beforeSecondImport);
}

// The damaged file reads as an empty list, so the import's one record becomes the whole list. The
// damaged bytes survive twice, in the quarantine copy and in the backup.
TEST_F(StoreOperations, ImportOverADamagedFileKeepsItsBytesInTheBackup) {
    writeFile(dataFile, "[{\"Host\": \"lost?\"");
    EXPECT_EQ(store.importEntries({entry("a", "u", "pw", false)}), (ImportCounts{1, 0}));
    EXPECT_EQ(readFile(dir / "data.VYR.bak"), "[{\"Host\": \"lost?\"");
    EXPECT_EQ(namesStartingWith(dir.path(), "data.VYR.corrompu-").size(), 1u);
    ASSERT_EQ(store.readModels().size(), 1u);
    EXPECT_EQ(store.readModels()[0].host, "a");
}

TEST_F(StoreOperations, AFailingBackupCopyLeavesTheDataFileUntouched) {
    writeModels({model("a", "u", std::nullopt, cipher->encrypt("pw"), false)});
    const auto before = readFile(dataFile);

    // Something that cannot be removed stands at the backup's name.
    fs::create_directory(dir / "data.VYR.bak");
    // With a file inside, the folder cannot be removed by a plain delete, so the backup has no way
    // to take its name.
    writeFile(dir / "data.VYR.bak/inside", "x");
    EXPECT_THROW(store.importEntries({entry("b", "u", "secret-b", false)}), FileError);
    EXPECT_EQ(readFile(dataFile), before);
    fs::remove_all(dir / "data.VYR.bak");

    // The disk fills up during the copy.
    TempDir small;
    ScopedMount mount;
    ScopedMount::tinyTmpfs(mount, small.path(), 8 * 1024);
    std::vector<ConnectionModel> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(model("host" + std::to_string(i), "u", std::nullopt, "", false));
    const auto full = Store::encode(many);
    // Each record takes about 123 bytes, so 40 make some 4,950. With pages of 4 KB, a file of this
    // size fills both pages of the 8 KB disk and leaves none for the copy.
    ASSERT_GT(full.size(), 4096u);
    ASSERT_LT(full.size(), 8192u);
    writeFile(small / "data.VYR", full);
    Store smallStore(small / "data.VYR", cipher);
    try {
        smallStore.importEntries({entry("b", "u", "secret-b", false)});
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code().value(), ENOSPC) << e.what();
        // The name in the message shows that the backup too is written to a sibling first, so a
        // copy cut short never stands at the backup's own name.
        EXPECT_EQ(e.what(), "Impossible d'écrire « " + (small / "data.VYR.bak.tmp").string() +
                                " » : No space left on device.");
    }
    EXPECT_EQ(readFile(small / "data.VYR"), full);
    EXPECT_FALSE(fs::exists(small / "data.VYR.bak"));
    EXPECT_FALSE(fs::exists(small / "data.VYR.bak.tmp")) << "a partial backup is removed";
}

TEST_F(StoreOperations, AnImportKilledDuringItsBackupLeavesTheOldBackupWhole) {
    // A data file of about 1 MB and an earlier backup.
    std::vector<ConnectionModel> many;
    for (int i = 0; i < 8000; ++i)
        many.push_back(model("host-" + std::to_string(i) + ".example", "user", std::nullopt, "", false));
    writeModels(many);
    const auto data = readFile(dataFile);
    // The records come to about 1.1 MB, twice the limit set on the child below. A file under that
    // limit would be copied whole and no signal would come.
    ASSERT_GT(data.size(), 1'000'000u);
    writeFile(dir / "data.VYR.bak", "the earlier backup");

    // The import runs in a child whose files may not grow past 512 KB: the system kills it
    // (SIGXFSZ) in the middle of the backup's copy.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child shares the parent's folder and keyring item. If the import were to finish, _exit
    // would end it without running destructors on them.
    if (child == 0) {
        const rlimit limit{512 * 1024, 512 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The password is empty so that the child needs no key: fork copies only the calling
        // thread, and a keyring request could depend on others.
        Store(dataFile, cipher).importEntries({entry("new", "u", "", false)});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An import that ran to its end would exit with 0, and the checks below would then prove
    // nothing about an interrupted copy.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the import was not killed: status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    // (Compared as booleans: a megabyte of difference is no use in a report.)
    const auto backup = readFile(dir / "data.VYR.bak");
    EXPECT_TRUE(backup == "the earlier backup") << "a backup of " << backup.size() << " bytes";
    EXPECT_TRUE(readFile(dataFile) == data);
    // The next import makes the whole new backup.
    EXPECT_EQ(store.importEntries({entry("new", "u", "", false)}), (ImportCounts{1, 0}));
    EXPECT_TRUE(readFile(dir / "data.VYR.bak") == data);
    // A killed process cannot clean up after itself, so this import has to clear any partial
    // sibling left at that name.
    EXPECT_FALSE(fs::exists(dir / "data.VYR.bak.tmp"));
}

TEST_F(StoreOperations, ImportThrowsACipherFailureAndWritesNothing) {
    BrokenCipher broken;
    Store brokenStore(dataFile, broken.cipher);
    // This record has no clear password, so migration passes without the key. The failure comes
    // from encrypting the new entry, and since no backup exists afterwards, that happens before
    // the backup stage.
    writeModels({model("a", "u", std::nullopt, "mac1:x", false)});
    const auto before = readFile(dataFile);
    EXPECT_THROW(brokenStore.importEntries({entry("b", "u", "pw", false)}), CipherError);
    EXPECT_EQ(readFile(dataFile), before);
    EXPECT_FALSE(fs::exists(dir / "data.VYR.bak"));
    // An empty password needs no key.
    EXPECT_EQ(brokenStore.importEntries({entry("b", "u", "", false)}), (ImportCounts{1, 0}));
}

// The key joins the trimmed, lower-cased host, the trimmed user and the flag as a word, with the
// byte 0x01 between them. Entries with equal keys are the duplicates that an import skips.
TEST(StoreDuplicateKey, TrimsAndLowerCasesTheHostOnly) {
    struct Case {
        std::string host, username;
        bool useRoot;
        std::string key;
    };
    // Lower-casing works on the whole text and not letter by letter: U+0130 becomes two
    // characters, and the last sigma of a word takes its final form U+03C2. The user name keeps
    // U+0130. Some literals are split after \x01 because a hex escape takes in all the hex digits
    // that follow, so the "B" of "Bob" or the "f" of "false" would become part of it.
    const Case cases[] = {
        {" Host.Example\t", " Bob ", true,
         "host.example\x01"
         "Bob\x01true"},
        {"\u2028\u00a0H\u0085", "\u3000u\r\n", false,
         "h\x01u\x01"
         "false"},
        {"\u0130STANBUL", "\u0130", false,
         "i\u0307stanbul\x01\u0130\x01"
         "false"},
        {"\u03a3\u039f\u03a3", "x", false,
         "\u03c3\u03bf\u03c2\x01x\x01"
         "false"},
        {"", "", false,
         "\x01\x01"
         "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Store::duplicateKey(c.host, c.username, c.useRoot), c.key) << c.host;
}
