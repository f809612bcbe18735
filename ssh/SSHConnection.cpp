#include "ssh/SSHConnection.h"

#include "platform/text/Text.h"
#include "ssh/LibsshError.h"
#include "ssh/SSHError.h"
#include "ssh/SessionTeardown.h"

#include <glib.h>
#include <sys/socket.h>

#include <memory>

namespace vyr::ssh {

namespace {

struct ChannelDeleter {
    void operator()(ssh_channel channel) const {
        ssh_channel_close(channel);
        ssh_channel_free(channel);
    }
};
using ChannelPtr = std::unique_ptr<ssh_channel_struct, ChannelDeleter>;

// The first line of what the command wrote to its standard error, short enough for an alert.
std::string firstLineOf(const std::string& bytes) {
    std::string text = text::trimmed(text::decodeUtf8Lossy(bytes));
    text = text.substr(0, text.find('\n'));
    constexpr glong kLimit = 200;
    if (g_utf8_strlen(text.c_str(), -1) > kLimit) {
        std::unique_ptr<gchar, decltype(&g_free)> cut(g_utf8_substring(text.c_str(), 0, kLimit), g_free);
        text = std::string(cut.get()) + "…";
    }
    return text;
}

} // namespace

SSHConnection::SSHConnection(ssh_session session, UniqueFd socket, int duplicate)
    : session(session), socket(std::move(socket)), duplicate(duplicate) {}

SSHConnection::~SSHConnection() {
    std::shared_ptr<SessionOwner> adopted;
    {
        std::lock_guard socketGuard(socketMutex);
        adopted = owner;
    }
    // The owner outlives us and closes on its own time: a destructor never waits for it.
    if (adopted)
        adopted->close(false);
    else
        close();
}

std::string SSHConnection::execute(const std::string& command) {
    std::lock_guard guard(sessionMutex);
    if (!session)
        throw SSHError(SSHError::Kind::protocol, "SSHError.protocol: connection closed",
                       "La connexion SSH est fermée.");

    ChannelPtr channel(ssh_channel_new(session));
    if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK)
        throw SSHError(SSHError::Kind::channelCreationFailed,
                       std::string("SSHClientError.channelCreationFailed: ") + ssh_get_error(session),
                       std::string("Impossible d'ouvrir un canal SSH : ") + ssh_get_error(session));
    if (ssh_channel_request_exec(channel.get(), command.c_str()) != SSH_OK)
        throw libsshError(session);

    std::string output, errors;
    char buffer[16384];
    for (;;) {
        int n = ssh_channel_read_timeout(channel.get(), buffer, sizeof buffer, 0, 100);
        if (n == SSH_ERROR)
            throw libsshError(session);
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        // Standard error is drained as it comes, so that it never holds the window shut.
        int m;
        while ((m = ssh_channel_read_nonblocking(channel.get(), buffer, sizeof buffer, 1)) > 0)
            errors.append(buffer, static_cast<std::size_t>(m));
        if (m == SSH_ERROR)
            throw libsshError(session);
        if (n == 0 && (ssh_channel_is_eof(channel.get()) || ssh_channel_is_closed(channel.get())))
            break;
    }
    const int status = ssh_channel_get_exit_status(channel.get());
    if (status != 0) {
        const std::string shown =
            status < 0 ? "aucun code de sortie" : "code de sortie " + std::to_string(status);
        throw SSHError(SSHError::Kind::commandFailed,
                       "CommandFailed(exitStatus: " + std::to_string(status) + ")",
                       "La commande « " + command + " » a échoué (" + shown + ").");
    }
    if (!errors.empty())
        throw SSHError(SSHError::Kind::commandWroteToStandardError, "CommandFailed.standardError",
                       "La commande « " + command +
                           " » a écrit sur sa sortie d'erreur : " + firstLineOf(errors));
    return output;
}

void SSHConnection::close() noexcept {
    std::shared_ptr<SessionOwner> adopted;
    {
        std::lock_guard socketGuard(socketMutex);
        adopted = owner;
    }
    if (adopted) {
        adopted->close(true);
        return;
    }
    std::unique_lock guard(sessionMutex, std::try_to_lock);
    if (!guard.owns_lock()) {
        // A command holds the session: shut the socket down so that it fails at once.
        {
            std::lock_guard socketGuard(socketMutex);
            if (socket)
                ::shutdown(socket.get(), SHUT_RDWR);
        }
        guard.lock();
    }
    std::lock_guard socketGuard(socketMutex);
    if (session)
        freeSession(std::exchange(session, nullptr), duplicate, socket);
    socket.reset();
}

void SSHConnection::handOver(const std::function<std::shared_ptr<SessionOwner>(SessionParts)>& adopt) {
    std::lock_guard guard(sessionMutex);
    std::lock_guard socketGuard(socketMutex);
    if (!session)
        throw SSHError(SSHError::Kind::protocol, "SSHError.protocol: connection closed",
                       "La connexion SSH est fermée.");
    owner = adopt(SessionParts{std::exchange(session, nullptr), std::move(socket), duplicate});
}

} // namespace vyr::ssh
