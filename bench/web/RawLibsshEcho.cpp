#include "bench/web/RawLibsshEcho.h"

#include <chrono>

namespace vyr::bench {

using Clock = std::chrono::steady_clock;

RawLibsshEcho::RawLibsshEcho(const char* user, const char* password) {
    ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session, SSH_OPTIONS_USER, user);
    if (ssh_connect(session) != SSH_OK ||
        ssh_userauth_password(session, nullptr, password) != SSH_AUTH_SUCCESS ||
        !(channel = ssh_channel_new(session)) || ssh_channel_open_session(channel) != SSH_OK ||
        ssh_channel_request_pty_size(channel, "xterm-256color", 80, 24) != SSH_OK ||
        ssh_channel_request_shell(channel) != SSH_OK) {
        whyNot = ssh_get_error(session);
        return;
    }
    ssh_channel_write(channel, "cat > /dev/null\r", 16);
    char buffer[4096];
    const auto until = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < until)
        ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 100);
}

RawLibsshEcho::~RawLibsshEcho() {
    if (channel)
        ssh_channel_free(channel);
    ssh_disconnect(session);
    ssh_free(session);
}

double RawLibsshEcho::roundTrip() {
    char buffer[4096];
    const auto start = Clock::now();
    ssh_channel_write(channel, "a", 1);
    while (ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 5000) <= 0) {
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace vyr::bench
