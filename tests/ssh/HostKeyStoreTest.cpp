#include "ssh/HostKeyStore.h"
#include "platform/files/FileError.h"
#include "tests/support/Fifo.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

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
    // An empty host name keeps a field of its own, so its key is trusted and a new one refused.
    EXPECT_EQ(store.check("", "ssh-ed25519", "E"), Verdict::recorded);
    EXPECT_EQ(store.check("", "ssh-ed25519", "E"), Verdict::trusted);
    EXPECT_EQ(store.check("", "ssh-ed25519", "F"), Verdict::changed);
}

TEST(HostKeyStoreTest, AnythingButARegularFileIsRefusedAtOnceWithAFileError) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"folder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
        // A FIFO would block its reader inside the lock that every connection takes.
        {"FIFO", [](const std::filesystem::path& path) { testing::makeFifo(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = dir / "known_hosts";
        c.make(path);
        HostKeyStore store(path);
        // Twice: the first refusal must not leave the lock held.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto text = testing::readWithoutBlocking(path, [&] {
                try {
                    store.check("h", "ssh-ed25519", "K");
                } catch (const files::FileError& error) {
                    return std::string(error.what());
                }
                return std::string("no error");
            });
            EXPECT_EQ(text,
                      "Impossible de lire « " + path.string() + " » : ce n'est pas un fichier ordinaire.");
        }
        EXPECT_EQ(std::filesystem::status(path).type(), c.what == std::string("FIFO")
                                                            ? std::filesystem::file_type::fifo
                                                            : std::filesystem::file_type::directory);
    }
}

} // namespace
} // namespace vyr::ssh
