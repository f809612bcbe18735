// Shells on the shared I/O thread, against the scriptable test server on 127.0.0.1:22.

#include "ssh/ShellChannel.h"
#include "platform/tasks/OffMain.h"
#include "platform/tasks/Spawn.h"
#include "ssh/ConnectSSH.h"
#include "ssh/SSHError.h"
#include "ssh/ShellIoThread.h"
#include "tests/ssh/SshTestSupport.h"
#include "tests/ssh/support/TestSshServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <filesystem>
#include <functional>
#include <set>

namespace vyr::ssh {
namespace {

using namespace std::chrono_literals;
using testing::TestSshServer;
using testing::TestSshServerConfig;

TestSshServerConfig aliceServer() {
    TestSshServerConfig config;
    config.accounts = {{"alice", "secret"}};
    return config;
}

// Whether Nagle's algorithm is off (TCP_NODELAY) on this process's TCP connections to port 22: the
// values found on their descriptors.
std::set<bool> noDelayOnClientSockets() {
    std::set<bool> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != 22)
            continue;
        int on = 0;
        socklen_t size = sizeof on;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0)
            found.insert(on != 0);
    }
    return found;
}

// How many threads of this process carry `name`.
int threadsNamed(const std::string& name) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        count += testing::readFile(entry.path() / "comm") == name + "\n" ? 1 : 0;
    return count;
}

class ShellChannelTest : public ::testing::Test {
  protected:
    std::shared_ptr<SSHConnection> connect() {
        AttemptCancellation never;
        return connectSSH("127.0.0.1", "alice", "secret", 5.0, hostKeys, never);
    }

    std::shared_ptr<ShellChannel> open(std::shared_ptr<SSHConnection> connection, std::uint32_t cols = 80,
                                       std::uint32_t rows = 24) {
        std::shared_ptr<ShellChannel> channel;
        testing::runTask([](auto connection, PtyRequest request, auto& channel) -> tasks::Task<void> {
            channel = co_await openShell(connection, request);
        }(connection, PtyRequest{"xterm-256color", cols, rows}, channel));
        return channel;
    }

    // Reads output until `enough` holds or the output ends; gives what was read.
    std::string read(ShellChannel& channel, const std::function<bool(const std::string&)>& enough,
                     std::exception_ptr* failure = nullptr, bool* ended = nullptr) {
        std::string output;
        testing::runTask([](ShellChannel& channel, auto enough, std::string& output,
                            std::exception_ptr* failure, bool* ended) -> tasks::Task<void> {
            try {
                while (!enough(output)) {
                    auto chunk = co_await channel.nextOutput();
                    if (!chunk) {
                        if (ended)
                            *ended = true;
                        co_return;
                    }
                    output += *chunk;
                }
            } catch (...) {
                if (!failure)
                    throw;
                *failure = std::current_exception();
            }
        }(channel, enough, output, failure, ended));
        return output;
    }

    // Whether the channel took the bytes.
    bool write(ShellChannel& channel, std::string bytes) {
        bool written = false;
        testing::runTask([](ShellChannel& channel, std::string bytes, bool& written) -> tasks::Task<void> {
            try {
                co_await channel.write(std::move(bytes));
                written = true;
            } catch (const SSHError&) {
            }
        }(channel, std::move(bytes), written));
        return written;
    }

    // A window change carried out on the I/O thread, awaited: one round trip through it.
    void roundTrip(ShellChannel& channel) {
        testing::runTask(
            [](ShellChannel& channel) -> tasks::Task<void> { co_await channel.changeSize(80, 24); }(channel));
    }

    testing::TempDir dir;
    HostKeyStore hostKeys{dir / "known_hosts"};
    TestSshServer server{aliceServer()};
};

TEST_F(ShellChannelTest, AsksForTheRequestedPtyAndKeystrokesArriveInOrder) {
    auto connection = connect();
    auto channel = open(connection, 120, 40);
    ASSERT_EQ(server.ptyRequests().size(), 1u);
    const auto pty = server.ptyRequests()[0];
    EXPECT_EQ(pty.term, "xterm-256color");
    EXPECT_EQ(pty.cols, 120);
    EXPECT_EQ(pty.rows, 40);
    EXPECT_EQ(pty.pixelWidth, 0);
    EXPECT_EQ(pty.pixelHeight, 0);
    EXPECT_EQ(server.shellsStarted(), 1);

    // Each write completes before the next starts; all bytes values pass unchanged.
    std::string sent;
    for (int i = 0; i < 256; ++i) {
        const std::string key(1, static_cast<char>(i));
        ASSERT_TRUE(write(*channel, key));
        sent += key;
    }
    ASSERT_TRUE(write(*channel, std::string(100000, 'z')));
    sent += std::string(100000, 'z');
    const auto echoed = read(*channel, [&](const std::string& out) { return out.size() >= sent.size(); });
    EXPECT_TRUE(echoed == sent) << echoed.size() << " bytes echoed of " << sent.size();
    EXPECT_TRUE(server.shellInput() == sent)
        << server.shellInput().size() << " bytes received of " << sent.size();
}

TEST_F(ShellChannelTest, WindowChangesCarryTheSizeWithNoPixelsClampedToWhatTheProtocolCarries) {
    auto connection = connect();
    auto channel = open(connection);
    const struct {
        std::int64_t cols, rows;
        std::uint32_t wireCols, wireRows;
    } cases[] = {
        {100, 30, 100, 30},
        {4294967295, 1, 4294967295u, 1},
        {4294967296, 70000000000, 4294967295u, 4294967295u},
        {-5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        testing::runTask(
            [](ShellChannel& channel, std::int64_t cols, std::int64_t rows) -> tasks::Task<void> {
                co_await channel.changeSize(cols, rows);
            }(*channel, c.cols, c.rows));
    }
    ASSERT_TRUE(test::waitUntil([&] { return server.windowChanges().size() == std::size(cases); }, 5s));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto change = server.windowChanges()[i];
        EXPECT_EQ(static_cast<std::uint32_t>(change.cols), cases[i].wireCols) << i;
        EXPECT_EQ(static_cast<std::uint32_t>(change.rows), cases[i].wireRows) << i;
        EXPECT_EQ(change.pixelWidth, 0);
        EXPECT_EQ(change.pixelHeight, 0);
    }
}

TEST_F(ShellChannelTest, OutputEndsWithTheShellOrTheChannelAndFailsWithTheConnection) {
    const struct {
        const char* name;
        std::function<void(TestSshServer&)> stop;
        bool fails;
    } cases[] = {
        {"shell exits", [](TestSshServer& s) { s.endShells(); }, false},
        {"channel closed", [](TestSshServer& s) { s.closeShellChannels(); }, false},
        {"connection dropped", [](TestSshServer& s) { s.dropConnections(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = connect();
        auto channel = open(connection);
        write(*channel, "hello");
        EXPECT_EQ(read(*channel, [](const std::string& out) { return out.size() >= 5; }), "hello");
        c.stop(server);
        std::exception_ptr failure;
        bool ended = false;
        EXPECT_EQ(read(
                      *channel, [](const std::string&) { return false; }, &failure, &ended),
                  "");
        EXPECT_EQ(ended, !c.fails);
        EXPECT_EQ(static_cast<bool>(failure), c.fails);
        // A channel that has ended takes no more writes.
        EXPECT_FALSE(write(*channel, "late"));
        connection->close();
    }
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; }, 5s));
}

TEST_F(ShellChannelTest, APausedChannelHoldsItsOutputUntilResumed) {
    auto connection = connect();
    auto channel = open(connection);
    channel->pauseReading();
    write(*channel, "held");
    ASSERT_TRUE(test::waitUntil([&] { return server.shellInput() == "held"; }, 5s));
    bool delivered = false;
    auto reader = tasks::startTask([](ShellChannel& channel, bool& delivered) -> tasks::Task<void> {
        auto chunk = co_await channel.nextOutput();
        delivered = chunk.has_value();
    }(*channel, delivered));
    // The server echoes its input as it reads it: once it has read a later write, the echo of the
    // first has been sent, and the I/O thread has run the second write with it on its way.
    ASSERT_TRUE(write(*channel, "!"));
    ASSERT_TRUE(test::waitUntil([&] { return server.shellInput() == "held!"; }, 5s));
    // The I/O thread reads every channel it may after running its jobs: once a second round trip
    // is back, it has had its turn at the waiting echo, and what it read would already be on the
    // loop, ahead of the round trip's own answer.
    roundTrip(*channel);
    roundTrip(*channel);
    EXPECT_EQ(channel->bytesRead(), 0u);
    EXPECT_FALSE(delivered);
    channel->resumeReading();
    EXPECT_TRUE(testing::spinUntil([&] { return delivered; }, 5s));
}

TEST_F(ShellChannelTest, OutputNobodyTakesHoldsTheServerBackAtTheRoomInTransit) {
    auto connection = connect();
    auto channel = open(connection);
    // Echoed back, 8 MiB of numbered lines: far more than the room, the SSH window and the sockets
    // hold between them.
    std::string sent;
    for (int line = 0; sent.size() < (8u << 20); ++line)
        sent += "line " + std::to_string(line) + "\n";
    auto writer = tasks::startTask([](ShellChannel& channel, std::string bytes) -> tasks::Task<void> {
        co_await channel.write(std::move(bytes));
    }(*channel, sent));
    ASSERT_TRUE(test::waitUntil([&] { return channel->bytesRead() > 0; }, 5s));

    // The main loop turns but takes no output: the I/O thread reads no more than the room.
    EXPECT_FALSE(
        testing::spinUntil([&] { return channel->bytesRead() > ShellChannel::kOutputInTransitAtMost; }, 2s))
        << channel->bytesRead() << " bytes read";
    EXPECT_EQ(channel->timesPaused(), 0u);

    // Taken, the output comes through whole and in order.
    const auto echoed = read(*channel, [&](const std::string& out) { return out.size() >= sent.size(); });
    EXPECT_TRUE(echoed == sent) << echoed.size() << " bytes echoed of " << sent.size();
    EXPECT_TRUE(testing::spinUntil([&] { return writer.isFinished(); }, 5s));
}

TEST_F(ShellChannelTest, AShellConnectionSendsKeystrokesWithoutDelay) {
    auto connection = connect();
    // A connection is made as any other; it becomes interactive when a shell is opened on it.
    EXPECT_EQ(noDelayOnClientSockets(), std::set<bool>{false});
    auto channel = open(connection);
    EXPECT_EQ(noDelayOnClientSockets(), std::set<bool>{true});
    connection->close();
}

TEST_F(ShellChannelTest, OneIoThreadServesEveryShellAndAClosedConnectionLeavesNothingOpen) {
    // The first shell starts the I/O thread; more shells add no thread.
    auto first = connect();
    auto firstChannel = open(first);
    const auto descriptors = test::openDescriptors();

    std::vector<std::shared_ptr<SSHConnection>> connections;
    std::vector<std::shared_ptr<ShellChannel>> channels;
    for (int i = 0; i < 4; ++i) {
        connections.push_back(connect());
        channels.push_back(open(connections.back()));
    }
    EXPECT_EQ(threadsNamed(ShellIoThread::kThreadName), 1);
    for (int i = 0; i < 4; ++i)
        write(*channels[static_cast<std::size_t>(i)], "shell " + std::to_string(i));
    for (int i = 0; i < 4; ++i) {
        const std::string expected = "shell " + std::to_string(i);
        EXPECT_EQ(read(*channels[static_cast<std::size_t>(i)],
                       [&](const std::string& out) { return out.size() >= expected.size(); }),
                  expected);
    }

    // Closing from a worker thread waits for the I/O thread to close; the output then ends.
    for (auto& connection : connections)
        testing::runTask([](auto connection) -> tasks::Task<void> {
            co_await tasks::runOffMain([connection] { connection->close(); });
        }(connection));
    for (auto& channel : channels) {
        std::exception_ptr failure;
        read(
            *channel, [](const std::string&) { return false; }, &failure);
        EXPECT_TRUE(failure);
    }
    channels.clear();
    connections.clear();
    EXPECT_TRUE(test::waitUntil([&] { return test::openDescriptors() == descriptors; }, 5s))
        << descriptors << " descriptors before, " << test::openDescriptors() << " after";
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 1; }, 5s));

    // Dropping the last reference closes the connection too, on the I/O thread.
    firstChannel.reset();
    first.reset();
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; }, 5s));
}

} // namespace
} // namespace vyr::ssh
