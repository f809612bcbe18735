// Two copies of the program writing one data folder at once (two sessions of one user share it),
// killed at any moment: the data file and the import's backup are each always one writer's
// whole contents, never a cut or a mix of both.

#include "store/Store.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vyr::testing {
namespace {

namespace fs = std::filesystem;

// Enough rounds that a writer taking the other's half-written sibling shows: before the writers
// were kept apart, 4 to 43 rounds in 300 saw a target cut short or empty.
constexpr int kRounds = 300;

// A writer process; its standard output is `ready`'s write end.
pid_t startWriter(const std::vector<std::string>& arguments, int ready) {
    std::vector<std::string> all{VYR_RACING_WRITER};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ready, STDOUT_FILENO);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void killWriter(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

struct Race {
    std::vector<std::string> first;
    std::vector<std::string> second;
    fs::path target;
    std::string firstContents;
    std::string secondContents;
};

bool readAll(int fd, char* buffer, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// What the rounds saw that was neither writer's contents.
struct Damage {
    int rounds = 0;
    std::set<std::size_t> sizes;
};

// Runs the two writers for a random moment, looking at the target meanwhile as a third copy of
// the program would read it, and kills both, round after round.
Damage damageSeen(const Race& race) {
    std::mt19937 random(std::random_device{}());
    // Over several saves of each (one takes about 10 ms).
    std::uniform_int_distribution<int> pauseMicroseconds(0, 30000);
    Damage damage;
    for (int round = 0; round < kRounds; ++round) {
        bool damaged = false;
        auto look = [&] {
            if (!fs::exists(race.target))
                return;
            const auto contents = readFile(race.target);
            if (contents != race.firstContents && contents != race.secondContents) {
                damaged = true;
                damage.sizes.insert(contents.size());
            }
        };
        // Both started at once, and timed from when both are writing.
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            break;
        }
        const pid_t first = startWriter(race.first, ready[1]);
        const pid_t second = startWriter(race.second, ready[1]);
        ::close(ready[1]);
        char started[2];
        const bool bothStarted = first > 0 && second > 0 && readAll(ready[0], started, 2);
        ::close(ready[0]);
        EXPECT_TRUE(bothStarted);
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::microseconds(pauseMicroseconds(random));
        while (std::chrono::steady_clock::now() < end)
            look();
        killWriter(first);
        killWriter(second);
        look();
        damage.rounds += damaged ? 1 : 0;
    }
    return damage;
}

std::ostream& operator<<(std::ostream& out, const Damage& damage) {
    out << damage.rounds << " of " << kRounds << " rounds saw files of neither writer, of sizes";
    for (auto size : damage.sizes)
        out << " " << size;
    return out;
}

// Two lists of different lengths, large enough that a save takes many writes of the sibling:
// a file cut short or mixed from both can never pass for either.
std::vector<store::ConnectionModel> racingList(char which) {
    const int count = which == 'a' ? 6000 : 4500;
    std::vector<store::ConnectionModel> models;
    for (int i = 0; i < count; ++i)
        models.emplace_back(std::string(1, which) + "-hote-" + std::to_string(i) + ".exemple", "deploy",
                            std::nullopt, "mac1:" + std::string(40, which), i % 2 == 0);
    return models;
}

TEST(RacingWriters, EverySavedDataFileIsOneWholeListThatReadsBack) {
    TempDir dir;
    const auto dataFile = dir / "data.VYR";
    const auto a = racingList('a');
    const auto b = racingList('b');
    // What Store::save() writes for each list, encoded once.
    writeFile(dir / "a", store::Store::encode(a));
    writeFile(dir / "b", store::Store::encode(b));
    const auto damage = damageSeen({{"save", (dir / "a").string(), dataFile.string()},
                                    {"save", (dir / "b").string(), dataFile.string()},
                                    dataFile,
                                    store::Store::encode(a),
                                    store::Store::encode(b)});
    EXPECT_EQ(damage.rounds, 0) << damage;
    // And the program reads the last one as a whole list, with nothing set aside.
    const store::Store store(dataFile, nullptr);
    const auto models = store.readModels();
    EXPECT_TRUE(models == a || models == b) << models.size() << " records";
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("data.VYR.corrompu-")) << entry.path();
}

TEST(RacingWriters, EveryBackupIsOneWholeCopy) {
    TempDir dir;
    const auto firstSource = dir / "first";
    const auto secondSource = dir / "second";
    const auto backup = dir / "data.VYR.bak";
    const auto a = store::Store::encode(racingList('a'));
    const auto b = store::Store::encode(racingList('b'));
    writeFile(firstSource, a);
    writeFile(secondSource, b);
    const auto damage = damageSeen({{"copy", firstSource.string(), backup.string()},
                                    {"copy", secondSource.string(), backup.string()},
                                    backup,
                                    a,
                                    b});
    EXPECT_EQ(damage.rounds, 0) << damage;
}

} // namespace
} // namespace vyr::testing
