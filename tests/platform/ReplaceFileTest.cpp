#include "platform/files/ReplaceFile.h"
#include "platform/files/FileError.h"
#include "platform/files/Sibling.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using vyr::files::claimSibling;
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

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// What a writer in another process did.
struct Outcome {
    bool ended = false;
    // The text of the FileError it threw; empty when it succeeded.
    std::string error;
};

// Runs `save` in a process of its own, as another copy of the program would, with `folder` as its
// working folder and as the user `uid`: relative names then work for a user who could not reach
// the test's folder by its path.
Outcome writeInAnotherProcess(const fs::path& folder, uid_t uid, gid_t gid,
                              const std::function<void()>& save) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        std::string said;
        if (::chdir(folder.c_str()) != 0 || ::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0) {
            said = "could not become the writer";
        } else {
            try {
                save();
            } catch (const FileError& e) {
                said = e.what();
            }
        }
        (void)!::write(report[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(report[1]);
    Outcome outcome;
    // The writer waits a few seconds at most for another's lock; this limit only turns a writer
    // that waits for ever into a failure instead of a hung test, however loaded the machine.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (pid > 0 && !outcome.ended && std::chrono::steady_clock::now() < giveUp) {
        pollfd ready{report[0], POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = ::read(report[0], buffer, sizeof buffer);
        if (got > 0)
            outcome.error.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            outcome.ended = true;
    }
    ::close(report[0]);
    if (pid > 0) {
        if (!outcome.ended)
            ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return outcome;
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

} // namespace

TEST(ReplaceFile, GivesUpLeavingBothFilesWhileAnotherWriterHoldsTheSibling) {
    TempDir dir;
    writeFile(dir / "data.VYR", "saved before");
    // This process plays another copy of the program, stopped half-way through its save.
    const auto held = claimSibling(dir / "data.VYR.tmp");
    writeFile(dir / "data.VYR.tmp", "half written");
    const auto outcome =
        writeInAnotherProcess(dir.path(), ::getuid(), ::getgid(), [] { replaceFile("data.VYR", "new"); });
    ASSERT_TRUE(outcome.ended) << "the writer still waited after two minutes " << outcome.error;
    EXPECT_EQ(outcome.error, "Impossible de créer « data.VYR.tmp » : une autre écriture dans son dossier "
                             "dure depuis plus de 3 secondes.");
    EXPECT_EQ(readFile(dir / "data.VYR"), "saved before");
    EXPECT_EQ(readFile(dir / "data.VYR.tmp"), "half written");
}

// A sibling left behind by a writer that was killed or ran as another user, which the user cannot
// open for writing.
struct Leftover {
    const char* what;
    uid_t owner;
    mode_t mode;
};

void PrintTo(const Leftover& leftover, std::ostream* out) {
    *out << leftover.what;
}

class ReplaceFileLeftover : public ::testing::TestWithParam<Leftover> {};

TEST_P(ReplaceFileLeftover, ReplacesWhatTheUserCannotOpen) {
    if (!runningAsRoot())
        GTEST_SKIP() << "needs root to play another user";
    TempDir dir;
    // The data folder and file of the unprivileged user who saves.
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNogroup), 0);
    writeFile(dir / "data.VYR", "saved before");
    ASSERT_EQ(::chown((dir / "data.VYR").c_str(), kNobody, kNogroup), 0);
    writeFile(dir / "data.VYR.tmp", "left over");
    ASSERT_EQ(::chown((dir / "data.VYR.tmp").c_str(), GetParam().owner, GetParam().owner), 0);
    ASSERT_EQ(::chmod((dir / "data.VYR.tmp").c_str(), GetParam().mode), 0);

    const auto outcome =
        writeInAnotherProcess(dir.path(), kNobody, kNogroup, [] { replaceFile("data.VYR", "new"); });
    ASSERT_TRUE(outcome.ended) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(readFile(dir / "data.VYR"), "new");
    EXPECT_EQ(permissionsOf(dir / "data.VYR"), 0600u);
    struct stat saved {};
    ASSERT_EQ(::stat((dir / "data.VYR").c_str(), &saved), 0);
    EXPECT_EQ(saved.st_uid, kNobody);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "data.VYR.tmp")));
}

INSTANTIATE_TEST_SUITE_P(Leftover, ReplaceFileLeftover,
                         ::testing::Values(Leftover{"another user's owner-only file", 0, 0600},
                                           Leftover{"the user's own read-only file", kNobody, 0400}),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "AnotherUsers" : "OwnReadOnly");
                         });
