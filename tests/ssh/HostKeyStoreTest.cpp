#include "ssh/HostKeyStore.h"
#include "store/FileError.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace vyr::ssh {
namespace {

using Verdict = HostKeyStore::Verdict;
using testing::TempDir;

TEST(HostKeyStoreTest, TrustsOnFirstUseAndRefusesAChangedKey) {
    TempDir dir;
    HostKeyStore store(dir / "sub" / "known_hosts");

    EXPECT_EQ(store.check("Server.example", "ssh-ed25519", "AAAA1"), Verdict::recorded);
    EXPECT_EQ(testing::readFile(store.path()), "server.example ssh-ed25519 AAAA1\n");
    EXPECT_EQ(testing::permissionsOf(store.path()), 0600u);

    EXPECT_EQ(store.check("server.EXAMPLE", "ssh-ed25519", "AAAA1"), Verdict::trusted);
    EXPECT_EQ(store.check("server.example", "ssh-ed25519", "AAAA2"), Verdict::changed);
    EXPECT_EQ(store.check("server.example", "ssh-rsa", "AAAA1"), Verdict::changed);
    // A refusal records nothing and is given every time.
    EXPECT_EQ(store.check("server.example", "ssh-ed25519", "AAAA2"), Verdict::changed);
    EXPECT_EQ(testing::readFile(store.path()), "server.example ssh-ed25519 AAAA1\n");

    EXPECT_EQ(store.check("10.0.0.1", "ecdsa-sha2-nistp256", "BBBB"), Verdict::recorded);
    EXPECT_EQ(testing::readFile(store.path()),
              "server.example ssh-ed25519 AAAA1\n10.0.0.1 ecdsa-sha2-nistp256 BBBB\n");
}

TEST(HostKeyStoreTest, AHostNameCannotPlantALineForAnotherHost) {
    TempDir dir;
    HostKeyStore store(dir / "known_hosts");
    EXPECT_EQ(store.check("evil\nvictim ssh-ed25519 FORGED", "ssh-ed25519", "AAAA1"), Verdict::recorded);
    EXPECT_EQ(store.check("victim", "ssh-ed25519", "REAL"), Verdict::recorded);
    EXPECT_EQ(store.check("a b", "ssh-ed25519", "C"), Verdict::recorded);
    EXPECT_EQ(store.check("a", "ssh-ed25519", "D"), Verdict::recorded);
}

TEST(HostKeyStoreTest, AnUnreadableStoreFailsWithAFileError) {
    TempDir dir;
    std::filesystem::create_directory(dir / "known_hosts");
    HostKeyStore store(dir / "known_hosts");
    EXPECT_THROW(store.check("h", "ssh-ed25519", "K"), store::FileError);
}

} // namespace
} // namespace vyr::ssh
