#pragma once

// A scriptable SSH server for tests, built on libssh's server API. It listens on 127.0.0.1:22
// (the test sandbox's private network namespace makes that port ours), serves each connection
// on a thread of its own and records what its clients did.

#include "tests/ssh/support/TestHostKey.h"

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vyr::testing {

struct ExecReply {
    std::string standardOutput;
    std::string standardError;
    int exitStatus = 0;
};

struct TestSshServerConfig {
    TestHostKey hostKey = TestHostKey::generate();
    std::map<std::string, std::string> accounts; // user name -> password
    bool offerPassword = true;                   // false: only "publickey" is on offer
    // Silence after accepting the TCP connection, before the banner (nullopt: forever).
    std::optional<std::chrono::milliseconds> delayBeforeBanner = std::chrono::milliseconds(0);
    std::chrono::milliseconds delayBeforeAuth{0}; // after the key exchange
    std::optional<std::string> garbage;           // sent instead of speaking SSH, then the server closes
    bool resetAfterGarbage = false;               // closes with a TCP reset rather than in order
    std::function<ExecReply(const std::string& command)> onExec = [](const std::string&) {
        return ExecReply{};
    };
};

class TestSshServer {
  public:
    struct PasswordAttempt {
        std::string user;
        std::string password;
    };
    struct PtyRequest {
        std::string term;
        int cols = 0;
        int rows = 0;
    };
    struct WindowChange {
        int cols = 0;
        int rows = 0;
    };

    explicit TestSshServer(TestSshServerConfig config);
    TestSshServer(const TestSshServer&) = delete;
    TestSshServer& operator=(const TestSshServer&) = delete;
    ~TestSshServer();

    // Drops every open connection at once, as a crashed server or a cut cable would.
    void dropConnections();

    std::vector<PasswordAttempt> passwordAttempts() const;
    std::vector<std::string> userNames() const; // every user name seen in an authentication request
    std::vector<std::string> execCommands() const;
    std::vector<PtyRequest> ptyRequests() const;
    std::vector<WindowChange> windowChanges() const;
    int connectionsAccepted() const;
    int connectionsOpen() const; // connections whose thread still serves them

  private:
    struct Connection {
        int fd = -1;
        bool open = true;
    };

    void acceptLoop();
    void serve(std::size_t index);
    // Waits up to `duration` (forever when nullopt) without a word; false when the client left
    // or the server is stopping.
    bool waitSilently(int fd, std::optional<std::chrono::milliseconds> duration);
    void handleSession(ssh_session session);
    void finish(std::size_t index);

    TestSshServerConfig config;
    std::mutex bindMutex; // the bind is shared by every connection's thread
    ssh_bind bind = nullptr;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread acceptThread;

    mutable std::mutex mutex;
    std::vector<Connection> connections;
    std::vector<std::thread> threads;
    std::vector<PasswordAttempt> passwordAttempts_;
    std::vector<std::string> userNames_;
    std::vector<std::string> execCommands_;
    std::vector<PtyRequest> ptyRequests_;
    std::vector<WindowChange> windowChanges_;
};

} // namespace vyr::testing
