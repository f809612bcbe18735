#include "tests/app/SlowHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vyr::testing {

namespace {

sockaddr_in addressOf(const std::string& address) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(22);
    if (::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + address);
    return socketAddress;
}

// Waits until `fd` is readable; false when `stopEvent` became readable first.
bool waitReadable(int fd, int stopEvent) {
    pollfd fds[2] = {{stopEvent, POLLIN, 0}, {fd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    // Stopping wins when both are readable; a failed poll also gives false and so ends the accept
    // loop.
    return ready > 0 && !(fds[0].revents & POLLIN);
}

// Copies bytes both ways until either side ends or the host stops.
void pump(int a, int b, int stopEvent) {
    char buffer[16384];
    for (;;) {
        pollfd fds[3] = {{stopEvent, POLLIN, 0}, {a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::poll(fds, 3, -1) <= 0 || (fds[0].revents & POLLIN))
            return;
        for (int i = 1; i <= 2; ++i) {
            // A hang-up or an error sets revents too; the read below then returns zero or less and
            // ends the relay.
            if (!fds[i].revents)
                continue;
            const int from = i == 1 ? a : b;
            const int to = i == 1 ? b : a;
            const ssize_t got = ::read(from, buffer, sizeof buffer);
            if (got <= 0)
                return;
            // A write may take fewer bytes than offered: after 10000 of 16384, the next round
            // sends the remaining 6384.
            for (ssize_t sent = 0; sent < got;) {
                const ssize_t put = ::write(to, buffer + sent, static_cast<size_t>(got - sent));
                if (put <= 0)
                    return;
                sent += put;
            }
        }
    }
}

} // namespace

SlowHost::SlowHost(std::string address, std::chrono::milliseconds delay, Then then)
    : delay(delay), then(then) {
    const sockaddr_in socketAddress = addressOf(address);
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        ::listen(listener, 64) != 0)
        throw std::runtime_error("cannot listen on " + address + ":22");
    stopEvent = ::eventfd(0, EFD_CLOEXEC);
    acceptThread = std::thread([this] { acceptLoop(); });
}

SlowHost::~SlowHost() {
    // Nobody reads the eventfd, so this single write keeps it readable for every thread that polls
    // it.
    const std::uint64_t one = 1;
    (void)!::write(stopEvent, &one, sizeof one);
    // Joined first: after that nothing can add to the workers, and the loop needs no lock.
    acceptThread.join();
    for (auto& worker : workers)
        worker.join();
    ::close(listener);
    ::close(stopEvent);
}

void SlowHost::behave(std::chrono::milliseconds newDelay, Then newThen) {
    std::lock_guard lock(mutex);
    delay = newDelay;
    then = newThen;
}

void SlowHost::acceptLoop() {
    while (waitReadable(listener, stopEvent)) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++acceptedCount;
        std::lock_guard lock(mutex);
        // The delay and the action are copied under the lock, so a later behave() does not change
        // a connection already accepted.
        workers.emplace_back([this, client, wait = delay, next = then] { serve(client, wait, next); });
    }
}

void SlowHost::serve(int client, std::chrono::milliseconds wait, Then next) {
    // Waits without reading, so the client hears nothing in the meantime.
    pollfd stop{stopEvent, POLLIN, 0};
    // A sleep that stopping can interrupt: zero means the whole delay has passed.
    const bool stopping = ::poll(&stop, 1, static_cast<int>(wait.count())) != 0;
    if (!stopping && next == Then::relay) {
        const sockaddr_in server = addressOf("127.0.0.1");
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(upstream, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0)
            pump(client, upstream, stopEvent);
        ::close(upstream);
    }
    ::close(client);
}

} // namespace vyr::testing
