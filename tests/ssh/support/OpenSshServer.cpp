#include "tests/ssh/support/OpenSshServer.h"

#include "tests/ssh/support/TestHostKey.h"
#include "tests/support/HangGuard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <stdexcept>
#include <thread>

namespace vyr::testing {

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";
// openssl passwd -6 -salt vyrsalt Vyr-test-pw1
constexpr const char* kPasswordHash =
    "$6$vyrsalt$p4z2Usvkqz9LtE3fQarFn55/fWqPYDHEG8RoFweF6054icNgRFegxLLw30Rix1Gko9.WSkD/UsAi.8FqHi4/E.";

bool listening() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(22);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::unique_ptr<OpenSshServer> OpenSshServer::start(std::string& whyNot) {
    if (::access(kSshd, X_OK) != 0) {
        whyNot = std::string(kSshd) + " is not installed (scripts/setup installs openssh-server)";
        return nullptr;
    }
    std::unique_ptr<OpenSshServer> server(new OpenSshServer());
    server->prepareAccount();
    server->launch();
    return server;
}

void OpenSshServer::prepareAccount() {
    // Home "/": the sandbox's temporary folders are closed to other users, and sshd would warn
    // on the session's standard error that it cannot enter the home folder.
    const std::string additions[][2] = {
        {"/etc/passwd", std::string(kUser) + ":x:4242:4242:Vyr test:/:/bin/sh\n" + kQuitUser +
                            ":x:4243:4242:Vyr test, shell ends at once:/:/bin/true\n"},
        {"/etc/shadow", std::string(kUser) + ":" + kPasswordHash + ":19000:0:99999:7:::\n" + kQuitUser + ":" +
                            kPasswordHash + ":19000:0:99999:7:::\n"},
        {"/etc/group", std::string(kUser) + ":x:4242:\n"},
    };
    for (const auto& [target, line] : additions) {
        const auto copy = folder / std::filesystem::path(target).filename();
        writeFile(copy, readFile(target) + line);
        ::chmod(copy.c_str(), target == "/etc/shadow" ? 0640 : 0644);
        if (::mount(copy.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            throw std::runtime_error("cannot bind-mount a copy over " + target +
                                     " (outside the test sandbox?)");
        mounts.push_back(target);
    }
    if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        throw std::runtime_error("cannot mount a tmpfs on /run");
    mounts.push_back("/run");
    ::mkdir("/run/sshd", 0755);
}

void OpenSshServer::launch() {
    const auto hostKeyPath = folder / "ssh_host_ed25519_key";
    ssh_key key = TestHostKey::generate().importPrivate();
    ssh_pki_export_privkey_file(key, nullptr, nullptr, nullptr, hostKeyPath.c_str());
    ssh_key_free(key);
    ::chmod(hostKeyPath.c_str(), 0600);

    const auto config = folder / "sshd_config";
    writeFile(config, "ListenAddress 127.0.0.1\n"
                      "Port 22\n"
                      "HostKey " +
                          hostKeyPath.string() +
                          "\n"
                          "PasswordAuthentication yes\n"
                          "KbdInteractiveAuthentication no\n"
                          "PubkeyAuthentication no\n"
                          "UsePAM no\n"
                          "PermitRootLogin no\n"
                          "StrictModes no\n"
                          "PidFile none\n"
                          "MaxStartups 100\n");
    const auto log = folder / "sshd.log";

    pid = ::fork();
    if (pid == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(kSshd, kSshd, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto limit = testing::hangGuard(std::chrono::seconds(10));
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (listening())
            return;
        int status;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            throw std::runtime_error("sshd did not start: " + readFile(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("sshd did not listen on 127.0.0.1:22 within " + std::to_string(limit.count()) +
                             " ms: " + readFile(log));
}

OpenSshServer::~OpenSshServer() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
        ::umount2(it->c_str(), MNT_DETACH);
}

} // namespace vyr::testing
