#include "ssh/ConnectSSH.h"

#include "ssh/LibsshError.h"
#include "ssh/SSHError.h"
#include "ssh/SessionTeardown.h"
#include "ssh/TcpConnect.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace vyr::ssh {

namespace {

// A session being set up; freed with its descriptor unless handed on.
struct PendingSession {
    explicit PendingSession(const UniqueFd& socket) : socket(socket) {}
    PendingSession(const PendingSession&) = delete;
    PendingSession& operator=(const PendingSession&) = delete;
    ~PendingSession() {
        if (session)
            freeSession(session, duplicate, socket);
        else if (duplicate >= 0)
            ::close(duplicate);
    }

    const UniqueFd& socket;
    ssh_session session = nullptr;
    int duplicate = -1;
};

struct KeyDeleter {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};

// A failure inside libssh after our cancellation shut the socket down is the cancellation's.
[[noreturn]] void throwSessionError(ssh_session session, const AttemptCancellation& cancellation) {
    if (cancellation.isCancelled())
        throw SSHError(SSHError::Kind::cancelled, "ConnectionAttempt.cancelled",
                       "Tentative de connexion abandonnée.");
    throw libsshError(session);
}

// A blocking authentication call answers "again" only when libssh's own time-out ran out.
[[noreturn]] void throwAuthenticationTimedOut(const AttemptCancellation& cancellation) {
    if (cancellation.isCancelled())
        throw SSHError(SSHError::Kind::cancelled, "ConnectionAttempt.cancelled",
                       "Tentative de connexion abandonnée.");
    throw libsshTimeout("Timeout during authentication");
}

void setOption(ssh_session session, ssh_options_e option, const void* value) {
    if (ssh_options_set(session, option, value) != SSH_OK)
        throw libsshError(session);
}

// libssh bounds each blocking step by its own time-out, 10 s when none is set: that must never
// end an attempt before its race's deadline does. A raced attempt gives libssh a second more than
// the time left until the deadline; an attempt run on its own is bounded by the connect time-out.
long libraryTimeoutSeconds(double timeout, const AttemptCancellation& cancellation) {
    // libssh turns the seconds into milliseconds in an int.
    constexpr long kLongest = std::numeric_limits<int>::max() / 1000;
    long seconds;
    if (auto deadline = cancellation.deadline()) {
        const auto left = *deadline - AttemptCancellation::Clock::now();
        seconds = static_cast<long>(std::chrono::ceil<std::chrono::seconds>(left).count()) + 1;
    } else {
        seconds = static_cast<long>(std::min<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(connectTimeout(timeout)).count(), kLongest));
    }
    return std::clamp(seconds, 1L, kLongest);
}

void setUp(PendingSession& pending, const std::string& username, long libraryTimeout,
           const std::filesystem::path& ownFolder) {
    pending.session = ssh_new();
    if (!pending.session)
        throw SSHError::fromErrno(ENOMEM, "ssh_new");
    // libssh is given a duplicate, so that ours stays valid for the cancellation's shutdown
    // whatever libssh does with its own.
    pending.duplicate = fcntl(pending.socket.get(), F_DUPFD_CLOEXEC, 0);
    if (pending.duplicate < 0)
        throw SSHError::fromErrno(errno, "fcntl");
    setOption(pending.session, SSH_OPTIONS_FD, &pending.duplicate);
    // Neither the user's SSH configuration nor OpenSSH's known-hosts files play any part:
    // default algorithms, and our own trust store.
    const bool no = false;
    setOption(pending.session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    setOption(pending.session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    setOption(pending.session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    // Without a folder of its own, libssh reads the user database for the home folder on every
    // connection, a descriptor more than a probe is counted for; nothing in it is read here.
    setOption(pending.session, SSH_OPTIONS_SSH_DIR, ownFolder.c_str());
    setOption(pending.session, SSH_OPTIONS_USER, username.c_str());
    setOption(pending.session, SSH_OPTIONS_TIMEOUT, &libraryTimeout);
}

void verifyHostKey(ssh_session session, const std::string& host, const HostKeyStore& hostKeys,
                   const AttemptCancellation& cancellation) {
    ssh_key rawKey = nullptr;
    if (ssh_get_server_publickey(session, &rawKey) != SSH_OK)
        throwSessionError(session, cancellation);
    std::unique_ptr<ssh_key_struct, KeyDeleter> key(rawKey);
    char* rawBase64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key.get(), &rawBase64) != SSH_OK)
        throwSessionError(session, cancellation);
    std::unique_ptr<char, decltype(&ssh_string_free_char)> base64(rawBase64, ssh_string_free_char);
    const char* type = ssh_key_type_to_char(ssh_key_type(key.get()));

    if (hostKeys.check(host, type ? type : "unknown", base64.get()) == HostKeyStore::Verdict::changed)
        throw SSHError(SSHError::Kind::hostKeyChanged, "SSHError.hostKeyChanged",
                       "La clé d'identification du serveur « " + host +
                           " » a changé depuis la dernière connexion : connexion refusée, le mot de passe "
                           "n'a pas été envoyé. Si ce changement est attendu, retirez la ligne de ce serveur "
                           "du fichier « " +
                           hostKeys.path().string() + " ».");
}

void authenticate(ssh_session session, const std::string& password, const AttemptCancellation& cancellation) {
    // "none" first, to learn the methods on offer without sending anything secret.
    int rc = ssh_userauth_none(session, nullptr);
    if (rc == SSH_AUTH_SUCCESS)
        return;
    if (rc == SSH_AUTH_ERROR)
        throwSessionError(session, cancellation);
    if (rc == SSH_AUTH_AGAIN)
        throwAuthenticationTimedOut(cancellation);
    if (!(ssh_userauth_list(session, nullptr) & SSH_AUTH_METHOD_PASSWORD))
        throw SSHError(SSHError::Kind::passwordAuthenticationNotSupported,
                       "SSHClientError.unsupportedPasswordAuthentication",
                       "Le serveur n'accepte pas l'authentification par mot de passe.");
    rc = ssh_userauth_password(session, nullptr, password.c_str());
    switch (rc) {
    case SSH_AUTH_SUCCESS:
        return;
    case SSH_AUTH_DENIED:
        throw SSHError(SSHError::Kind::authenticationFailed, "SSHError.authenticationFailed",
                       "Authentification refusée.");
    case SSH_AUTH_AGAIN:
        throwAuthenticationTimedOut(cancellation);
    case SSH_AUTH_PARTIAL:
        throw SSHError(SSHError::Kind::allAuthenticationOptionsFailed,
                       "SSHClientError.allAuthenticationOptionsFailed",
                       "Le serveur demande d'autres moyens d'authentification que le mot de passe.");
    default:
        throwSessionError(session, cancellation);
    }
}

} // namespace

std::chrono::nanoseconds connectTimeout(double seconds) {
    constexpr long long kMaxSeconds = std::numeric_limits<long long>::max() / 1'000'000'000;
    const double whole = std::trunc(seconds);
    if (whole > static_cast<double>(kMaxSeconds))
        return std::chrono::nanoseconds::max();
    if (whole < -static_cast<double>(kMaxSeconds))
        return std::chrono::nanoseconds::min();
    return std::chrono::seconds(static_cast<long long>(whole));
}

std::shared_ptr<SSHConnection> connectSSH(const std::string& host, const std::string& username,
                                          const std::string& password, double timeout,
                                          const HostKeyStore& hostKeys,
                                          const AttemptCancellation& cancellation,
                                          const std::function<void()>& descriptorsOpened) {
    UniqueFd socket = openTcpConnection(host, kSSHPort, connectTimeout(timeout), cancellation);
    // While libssh blocks on the socket, the race's cancellation shuts it down to wake it.
    AttemptCancellation::Scope interruption(cancellation, [fd = socket.get()] { ::shutdown(fd, SHUT_RDWR); });

    PendingSession pending(socket);
    setUp(pending, username, libraryTimeoutSeconds(timeout, cancellation), hostKeys.path().parent_path());
    if (descriptorsOpened)
        descriptorsOpened();
    if (ssh_connect(pending.session) != SSH_OK)
        throwSessionError(pending.session, cancellation);
    verifyHostKey(pending.session, host, hostKeys, cancellation);
    authenticate(pending.session, password, cancellation);
    ssh_session session = std::exchange(pending.session, nullptr);
    const int duplicate = std::exchange(pending.duplicate, -1);
    return std::make_shared<SSHConnection>(session, std::move(socket), duplicate);
}

} // namespace vyr::ssh
