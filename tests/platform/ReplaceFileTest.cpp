#include "platform/files/ReplaceFile.h"
#include "platform/files/FileError.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using vyr::files::FileError;
using vyr::files::replaceFile;
using vyr::testing::permissionsOf;
using vyr::testing::readFile;
using vyr::testing::ScopedUmask;
using vyr::testing::TempDir;
using vyr::testing::writeFile;
namespace fs = std::filesystem;

TEST(ReplaceFile, CreatesTheFolderAndWritesOwnerOnlyBytesWhateverTheUmask) {
    ScopedUmask open(0);
    TempDir dir;
    const auto target = dir / "a/b/data.VYR";
    replaceFile(target, std::string("[]\0x", 4));
    EXPECT_EQ(readFile(target), std::string("[]\0x", 4));
    EXPECT_EQ(permissionsOf(target), 0600u);
    EXPECT_FALSE(fs::exists(dir / "a/b/data.VYR.tmp"));
    // The folder made for it owner-only as the file, the one above never writable by others.
    EXPECT_EQ(permissionsOf(dir / "a/b"), 0700u);
    EXPECT_EQ(permissionsOf(dir / "a"), 0755u);
}

TEST(ReplaceFile, ReplacesAnExistingFileAndAStaleSibling) {
    TempDir dir;
    const auto target = dir / "data.VYR";
    writeFile(target, "old contents that are longer");
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    writeFile(dir / "data.VYR.tmp", "stale");
    replaceFile(target, "new");
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(permissionsOf(target), 0600u);
    EXPECT_FALSE(fs::exists(dir / "data.VYR.tmp"));
}

// What can sit at the sibling's name that must never be written through.
struct Planted {
    const char* what;
    void (*plant)(const fs::path& victim, const fs::path& sibling);
};

void PrintTo(const Planted& planted, std::ostream* out) {
    *out << planted.what;
}

class ReplaceFilePlanted : public ::testing::TestWithParam<Planted> {};

TEST_P(ReplaceFilePlanted, NeverWritesThroughWhatWasPlantedAtTheSibling) {
    TempDir dir;
    const auto victim = dir / "victim";
    writeFile(victim, "untouched");
    GetParam().plant(victim, dir / "data.VYR.tmp");
    replaceFile(dir / "data.VYR", "secret");
    EXPECT_EQ(readFile(victim), "untouched");
    EXPECT_EQ(readFile(dir / "data.VYR"), "secret");
    EXPECT_FALSE(fs::is_symlink(dir / "data.VYR"));
    EXPECT_EQ(fs::hard_link_count(dir / "data.VYR"), 1u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "data.VYR.tmp")));
}

INSTANTIATE_TEST_SUITE_P(Planted, ReplaceFilePlanted,
                         ::testing::Values(Planted{"symbolic link",
                                                   [](const fs::path& victim, const fs::path& sibling) {
                                                       fs::create_symlink(victim, sibling);
                                                   }},
                                           Planted{"hard link",
                                                   [](const fs::path& victim, const fs::path& sibling) {
                                                       fs::create_hard_link(victim, sibling);
                                                   }},
                                           Planted{"fifo",
                                                   [](const fs::path&, const fs::path& sibling) {
                                                       ASSERT_EQ(::mkfifo(sibling.c_str(), 0600), 0);
                                                   }}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             std::erase(name, ' ');
                             return name;
                         });

TEST(ReplaceFile, FailsWithAFileErrorAndLeavesTheTargetWhenItsFolderIsAFile) {
    TempDir dir;
    writeFile(dir / "folder", "a file, not a folder");
    try {
        replaceFile(dir / "folder/data.VYR", "x");
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(e.code().value(), 0);
        EXPECT_NE(std::string(e.what()).find("folder"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(dir / "folder"), "a file, not a folder");
}

TEST(ReplaceFile, FailsAndLeavesTheTargetWhenTheTargetIsAFolder) {
    TempDir dir;
    fs::create_directory(dir / "data.VYR");
    writeFile(dir / "data.VYR/inside", "kept");
    EXPECT_THROW(replaceFile(dir / "data.VYR", "x"), FileError);
    EXPECT_EQ(readFile(dir / "data.VYR/inside"), "kept");
}
