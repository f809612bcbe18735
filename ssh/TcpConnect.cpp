#include "ssh/TcpConnect.h"

#include "ssh/SSHError.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <optional>

namespace vyr::ssh {

namespace {

using Clock = std::chrono::steady_clock;

// Cancellation is checked between slices of this length.
constexpr auto kSlice = std::chrono::milliseconds(100);

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

std::unique_ptr<addrinfo, AddrInfoDeleter> resolve(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc == EAI_SYSTEM)
        throw SSHError::fromErrno(errno, "getaddrinfo");
    if (rc != 0 || !list)
        throw SSHError(SSHError::Kind::nameResolution,
                       // The description leaves the host out: its keywords must not come from it.
                       std::string("SocketAddressError.unknown(host, port: ") + service +
                           "): " + gai_strerror(rc),
                       "Adresse introuvable : « " + host + " ».");
    return std::unique_ptr<addrinfo, AddrInfoDeleter>(list);
}

[[noreturn]] void throwTimeout(std::chrono::nanoseconds timeout) {
    const auto seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    throw SSHError(SSHError::Kind::connectTimeout, "ChannelError.connectTimeout(" + seconds + " s)",
                   "Délai de connexion dépassé.");
}

[[noreturn]] void throwCancelled() {
    throw SSHError(SSHError::Kind::cancelled, "ConnectionAttempt.cancelled",
                   "Tentative de connexion abandonnée.");
}

// Connects one socket; returns the errno of a refusal, throws on time-out or cancellation.
int connectOne(const UniqueFd& socket, const addrinfo& address, Clock::time_point deadline,
               std::chrono::nanoseconds timeout, const AttemptCancellation& cancellation) {
    if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    for (;;) {
        if (cancellation.isCancelled())
            throwCancelled();
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            throwTimeout(timeout);
        const auto wait = std::min<Clock::duration>(left, kSlice);
        pollfd entry{socket.get(), POLLOUT, 0};
        int ready =
            ::poll(&entry, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (ready < 0 && errno != EINTR)
            return errno;
        if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) < 0)
                return errno;
            return error;
        }
    }
}

} // namespace

UniqueFd openTcpConnection(const std::string& host, int port, std::chrono::nanoseconds timeout,
                           const AttemptCancellation& cancellation) {
    auto addresses = resolve(host, port);
    // The time-out bounds the TCP connection only: its clock starts once the name is resolved.
    const auto now = Clock::now();
    // A saturated time-out means no limit; adding it to now would overflow.
    const auto deadline = timeout >= Clock::time_point::max() - now
                              ? Clock::time_point::max()
                              : now + std::chrono::duration_cast<Clock::duration>(timeout);
    std::optional<SSHError> lastError;
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        UniqueFd socket(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                 address->ai_protocol));
        if (!socket) {
            lastError = SSHError::fromErrno(errno, "socket");
            continue;
        }
        int error = connectOne(socket, *address, deadline, timeout, cancellation);
        if (error != 0) {
            lastError = SSHError::fromErrno(error, "connect");
            continue;
        }
        int flags = fcntl(socket.get(), F_GETFL);
        if (flags < 0 || fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
            throw SSHError::fromErrno(errno, "fcntl");
        return socket;
    }
    throw *lastError;
}

} // namespace vyr::ssh
