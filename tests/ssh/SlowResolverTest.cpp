// The connect time-out bounds the TCP connection only, not the name resolution before it: a
// resolver slower than the time-out must not use it up. The sandbox's private mount namespace
// lets the test point the system resolver at a DNS server of its own on 127.0.0.1:53.

#include "ssh/SSHError.h"
#include "ssh/TcpConnect.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace vyr::ssh {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Answers every A query with 127.0.0.1 and every other query with no address, each `delay`
// after it came.
class SlowDnsServer {
  public:
    explicit SlowDnsServer(std::chrono::milliseconds delay) : delay(delay) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("cannot listen on 127.0.0.1:53: ") + std::strerror(errno));
        thread = std::thread([this] { serve(); });
    }
    ~SlowDnsServer() {
        stopping = true;
        thread.join();
        ::close(fd);
    }

  private:
    struct Query {
        Clock::time_point due;
        sockaddr_in from;
        std::vector<unsigned char> bytes;
    };

    void serve() {
        std::vector<Query> waiting;
        while (!stopping) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 10) > 0) {
                Query query{Clock::now() + delay, {}, std::vector<unsigned char>(512)};
                socklen_t length = sizeof query.from;
                const auto got = ::recvfrom(fd, query.bytes.data(), query.bytes.size(), 0,
                                            reinterpret_cast<sockaddr*>(&query.from), &length);
                if (got > 12) {
                    query.bytes.resize(static_cast<std::size_t>(got));
                    waiting.push_back(std::move(query));
                }
            }
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (Clock::now() < it->due) {
                    ++it;
                    continue;
                }
                const auto reply = answer(it->bytes);
                ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&it->from),
                         sizeof it->from);
                it = waiting.erase(it);
            }
        }
    }

    static std::vector<unsigned char> answer(const std::vector<unsigned char>& query) {
        // The question ends after its name's labels, the type and the class.
        std::size_t end = 12;
        while (end < query.size() && query[end] != 0)
            end += query[end] + 1u;
        end += 5;
        std::vector<unsigned char> reply(query.begin(),
                                         query.begin() + static_cast<long>(std::min(end, query.size())));
        const bool isA = end <= query.size() && query[end - 4] == 0 && query[end - 3] == 1;
        reply[2] = 0x81; // a response, recursion desired
        reply[3] = 0x80; // recursion available, no error
        reply[6] = 0;
        reply[7] = isA ? 1 : 0; // answers
        reply[8] = reply[9] = reply[10] = reply[11] = 0;
        if (isA) {
            const unsigned char record[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
            reply.insert(reply.end(), std::begin(record), std::end(record));
        }
        return reply;
    }

    std::chrono::milliseconds delay;
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// /etc/resolv.conf replaced, for the test's lifetime, by one naming 127.0.0.1.
class LocalResolver {
  public:
    LocalResolver() {
        testing::writeFile(dir / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:10 attempts:1\n");
        mounted = ::mount((dir / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    }
    ~LocalResolver() {
        if (mounted)
            ::umount2("/etc/resolv.conf", MNT_DETACH);
    }
    bool mounted = false;

  private:
    testing::TempDir dir;
};

int listenOnLoopback22() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(22);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SlowResolverTest, TheConnectTimeOutStartsOnceTheNameIsResolved) {
    LocalResolver resolver;
    ASSERT_TRUE(resolver.mounted) << "cannot bind-mount over /etc/resolv.conf (outside the test sandbox?)";
    SlowDnsServer dns(1500ms);
    const int listener = listenOnLoopback22();
    ASSERT_GE(listener, 0);

    // Resolving takes 1.5 s, longer than the whole 1 s time-out; the connection itself is at once.
    AttemptCancellation never;
    const auto start = Clock::now();
    try {
        const UniqueFd socket = openTcpConnection("slow.vyr.test", 22, 1s, never);
        EXPECT_GE(socket.get(), 0);
        EXPECT_GE(Clock::now() - start, 1500ms);
    } catch (const SSHError& error) {
        ADD_FAILURE() << error.description();
    }
    ::close(listener);
}

} // namespace
} // namespace vyr::ssh
