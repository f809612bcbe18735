#include "tests/ssh/support/TestSshServer.h"

#include <libssh/server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace vyr::testing {

namespace {

constexpr auto kSlice = std::chrono::milliseconds(50);

int listenOnLoopback22() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(22);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 512) != 0) {
        ::close(fd);
        throw std::runtime_error(
            "test SSH server: cannot listen on 127.0.0.1:22 (outside the test sandbox?)");
    }
    return fd;
}

} // namespace

TestSshServer::TestSshServer(TestSshServerConfig config) : config(std::move(config)) {
    bind = ssh_bind_new();
    const bool no = false;
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no);
    // The bind owns the imported key.
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, this->config.hostKey.importPrivate());
    listener = listenOnLoopback22();
    acceptThread = std::thread([this] { acceptLoop(); });
}

TestSshServer::~TestSshServer() {
    stopping = true;
    acceptThread.join();
    dropConnections();
    for (auto& thread : threads)
        thread.join();
    stopListening();
    ssh_bind_free(bind);
}

void TestSshServer::acceptLoop() {
    while (!stopping) {
        int fd = -1;
        bool down;
        {
            std::lock_guard listening(listenerMutex);
            down = listener < 0;
            if (!down) {
                pollfd entry{listener, POLLIN, 0};
                fd = ::poll(&entry, 1, static_cast<int>(kSlice.count())) > 0
                         ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)
                         : -1;
            }
        }
        if (down)
            std::this_thread::sleep_for(kSlice);
        if (fd < 0)
            continue;
        std::lock_guard guard(mutex);
        connections.push_back({fd, true});
        threads.emplace_back([this, index = connections.size() - 1] { serve(index); });
    }
}

void TestSshServer::stopListening() {
    std::lock_guard listening(listenerMutex);
    if (listener >= 0)
        ::close(std::exchange(listener, -1));
}

void TestSshServer::listenAgain() {
    std::lock_guard listening(listenerMutex);
    if (listener < 0)
        listener = listenOnLoopback22();
}

void TestSshServer::endShells() {
    std::lock_guard guard(mutex);
    ++endRequests;
}

void TestSshServer::closeShellChannels() {
    std::lock_guard guard(mutex);
    ++closeRequests;
}

void TestSshServer::dropConnections() {
    std::lock_guard guard(mutex);
    for (const auto& connection : connections)
        if (connection.open)
            ::shutdown(connection.fd, SHUT_RDWR);
}

bool TestSshServer::waitSilently(int fd, std::optional<std::chrono::milliseconds> duration) {
    const auto end = std::chrono::steady_clock::now() + duration.value_or(std::chrono::hours(24));
    while (std::chrono::steady_clock::now() < end) {
        if (stopping)
            return false;
        pollfd entry{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&entry, 1, static_cast<int>(kSlice.count())) > 0) {
            if (entry.revents & (POLLRDHUP | POLLHUP | POLLERR))
                return false;
            // The client is talking; it will be heard later.
            std::this_thread::sleep_for(kSlice);
        }
    }
    return !stopping;
}

void TestSshServer::finish(std::size_t index) {
    std::lock_guard guard(mutex);
    connections[index].open = false;
}

void TestSshServer::serve(std::size_t index) {
    int fd;
    {
        std::lock_guard guard(mutex);
        fd = connections[index].fd;
    }
    if (!waitSilently(fd, config.delayBeforeBanner) || config.garbage) {
        if (config.garbage)
            ::send(fd, config.garbage->data(), config.garbage->size(), MSG_NOSIGNAL);
        if (config.garbage && config.resetAfterGarbage) {
            // Let the client answer the banner first: a reset only follows unread data.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            linger abort{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        finish(index);
        ::close(fd);
        return;
    }
    ssh_session session = ssh_new();
    int accepted;
    {
        std::lock_guard guard(bindMutex);
        accepted = ssh_bind_accept_fd(bind, session, fd);
    }
    if (accepted != SSH_OK) {
        finish(index);
        ssh_free(session);
        ::close(fd);
        return;
    }
    if (ssh_handle_key_exchange(session) == SSH_OK && waitSilently(fd, config.delayBeforeAuth))
        handleSession(session);
    finish(index);
    // Closes the descriptor too.
    ssh_disconnect(session);
    ssh_free(session);
}

void TestSshServer::handleSession(ssh_session session) {
    const int methods = config.offerPassword ? SSH_AUTH_METHOD_PASSWORD : SSH_AUTH_METHOD_PUBLICKEY;
    ssh_set_auth_methods(session, methods);
    bool authenticated = false;
    ssh_channel channel = nullptr;
    while (ssh_message message = ssh_message_get(session)) {
        const int type = ssh_message_type(message);
        const int subtype = ssh_message_subtype(message);
        bool answered = false;
        if (type == SSH_REQUEST_AUTH) {
            const std::string user = ssh_message_auth_user(message);
            std::lock_guard guard(mutex);
            userNames_.push_back(user);
            if (subtype == SSH_AUTH_METHOD_PASSWORD) {
                const std::string password = ssh_message_auth_password(message);
                passwordAttempts_.push_back({user, password});
                auto account = config.accounts.find(user);
                if (config.offerPassword && account != config.accounts.end() && account->second == password) {
                    ssh_message_auth_reply_success(message, 0);
                    authenticated = answered = true;
                }
            }
            if (!answered)
                ssh_message_auth_set_methods(message, methods);
        } else if (authenticated && type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION) {
            channel = ssh_message_channel_request_open_reply_accept(message);
            answered = channel != nullptr;
        } else if (channel && type == SSH_REQUEST_CHANNEL && subtype == SSH_CHANNEL_REQUEST_EXEC) {
            const std::string command = ssh_message_channel_request_command(message);
            {
                std::lock_guard guard(mutex);
                execCommands_.push_back(command);
            }
            ssh_message_channel_request_reply_success(message);
            const ExecReply reply = config.onExec(command);
            if (!reply.standardOutput.empty())
                ssh_channel_write(channel, reply.standardOutput.data(),
                                  static_cast<uint32_t>(reply.standardOutput.size()));
            if (!reply.standardError.empty())
                ssh_channel_write_stderr(channel, reply.standardError.data(),
                                         static_cast<uint32_t>(reply.standardError.size()));
            ssh_channel_request_send_exit_status(channel, reply.exitStatus);
            ssh_channel_send_eof(channel);
            ssh_channel_close(channel);
            channel = nullptr;
            answered = true;
        } else if (channel && type == SSH_REQUEST_CHANNEL && subtype == SSH_CHANNEL_REQUEST_PTY) {
            std::lock_guard guard(mutex);
            ptyRequests_.push_back({ssh_message_channel_request_pty_term(message),
                                    ssh_message_channel_request_pty_width(message),
                                    ssh_message_channel_request_pty_height(message),
                                    ssh_message_channel_request_pty_pxwidth(message),
                                    ssh_message_channel_request_pty_pxheight(message)});
            ssh_message_channel_request_reply_success(message);
            answered = true;
        } else if (channel && type == SSH_REQUEST_CHANNEL && subtype == SSH_CHANNEL_REQUEST_SHELL) {
            // Counted before the reply, so a client that sees its shell open sees it counted.
            {
                std::lock_guard guard(mutex);
                ++shellsStarted_;
            }
            if (config.shellExitsAtOnce) {
                // The shell's opening and its whole end reach the client in one segment.
                const int fd = ssh_get_fd(session);
                int cork = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
                ssh_message_channel_request_reply_success(message);
                ssh_message_free(message);
                exitAtOnce(channel, *config.shellExitsAtOnce);
                cork = 0;
                setsockopt(fd, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
            } else {
                ssh_message_channel_request_reply_success(message);
                ssh_message_free(message);
                runShell(session, channel);
            }
            channel = nullptr;
            continue;
        } else if (channel && type == SSH_REQUEST_CHANNEL && subtype == SSH_CHANNEL_REQUEST_WINDOW_CHANGE) {
            recordWindowChange(message);
            answered = true;
        }
        if (!answered)
            ssh_message_reply_default(message);
        ssh_message_free(message);
    }
}

void TestSshServer::runShell(ssh_session session, ssh_channel channel) {
    int ends, closes;
    {
        std::lock_guard guard(mutex);
        ends = endRequests;
        closes = closeRequests;
    }
    // Requests that come while the shell runs (window changes) are answered by the callback.
    ssh_set_message_callback(session, onShellMessage, this);
    char buffer[16384];
    while (!stopping) {
        bool end, close;
        {
            std::lock_guard guard(mutex);
            end = endRequests != ends;
            close = closeRequests != closes;
        }
        if (end) {
            ssh_channel_request_send_exit_status(channel, 0);
            ssh_channel_send_eof(channel);
        }
        if (end || close) {
            ssh_channel_close(channel);
            break;
        }
        const int n =
            ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, static_cast<int>(kSlice.count()));
        if (n > 0) {
            {
                std::lock_guard guard(mutex);
                shellInput_.append(buffer, static_cast<std::size_t>(n));
            }
            ssh_channel_write(channel, buffer, static_cast<uint32_t>(n));
        } else if (n == SSH_ERROR || ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)) {
            break;
        }
    }
    ssh_set_message_callback(session, nullptr, nullptr);
}

void TestSshServer::exitAtOnce(ssh_channel channel, const std::string& output) {
    if (!output.empty())
        ssh_channel_write(channel, output.data(), static_cast<uint32_t>(output.size()));
    ssh_channel_request_send_exit_status(channel, 0);
    ssh_channel_send_eof(channel);
    ssh_channel_close(channel);
}

int TestSshServer::onShellMessage(ssh_session, ssh_message message, void* data) {
    if (ssh_message_type(message) != SSH_REQUEST_CHANNEL ||
        ssh_message_subtype(message) != SSH_CHANNEL_REQUEST_WINDOW_CHANGE)
        return 1; // libssh gives its default answer
    static_cast<TestSshServer*>(data)->recordWindowChange(message);
    return 0;
}

void TestSshServer::recordWindowChange(ssh_message message) {
    {
        std::lock_guard guard(mutex);
        windowChanges_.push_back({ssh_message_channel_request_pty_width(message),
                                  ssh_message_channel_request_pty_height(message),
                                  ssh_message_channel_request_pty_pxwidth(message),
                                  ssh_message_channel_request_pty_pxheight(message)});
    }
    ssh_message_channel_request_reply_success(message);
}

std::string TestSshServer::shellInput() const {
    std::lock_guard guard(mutex);
    return shellInput_;
}

int TestSshServer::shellsStarted() const {
    std::lock_guard guard(mutex);
    return shellsStarted_;
}

std::vector<TestSshServer::PasswordAttempt> TestSshServer::passwordAttempts() const {
    std::lock_guard guard(mutex);
    return passwordAttempts_;
}

std::vector<std::string> TestSshServer::userNames() const {
    std::lock_guard guard(mutex);
    return userNames_;
}

std::vector<std::string> TestSshServer::execCommands() const {
    std::lock_guard guard(mutex);
    return execCommands_;
}

std::vector<TestSshServer::PtyRequest> TestSshServer::ptyRequests() const {
    std::lock_guard guard(mutex);
    return ptyRequests_;
}

std::vector<TestSshServer::WindowChange> TestSshServer::windowChanges() const {
    std::lock_guard guard(mutex);
    return windowChanges_;
}

int TestSshServer::connectionsAccepted() const {
    std::lock_guard guard(mutex);
    return static_cast<int>(connections.size());
}

int TestSshServer::connectionsOpen() const {
    std::lock_guard guard(mutex);
    int open = 0;
    for (const auto& connection : connections)
        open += connection.open ? 1 : 0;
    return open;
}

} // namespace vyr::testing
