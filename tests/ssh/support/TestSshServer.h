#pragma once

// A scriptable SSH server for tests, built on libssh's server API. It listens on 127.0.0.1:22
// (the test sandbox's private network namespace makes that port ours), serves each connection
// on a thread of its own and records what its clients did. Its shell echoes its input; it can
// be told to end its shells, close their channels, drop its connections, and stop listening
// and start again. (libssh's server API does not show the terminal modes of a pty request.)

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
    // Each shell writes this and exits at once, as a login shell of /bin/true or a forced
    // command would (nullopt: shells echo their input).
    std::optional<std::string> shellExitsAtOnce;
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
        int pixelWidth = 0;
        int pixelHeight = 0;
    };
    struct WindowChange {
        int cols = 0;
        int rows = 0;
        int pixelWidth = 0;
        int pixelHeight = 0;
    };

    explicit TestSshServer(TestSshServerConfig config);
    TestSshServer(const TestSshServer&) = delete;
    TestSshServer& operator=(const TestSshServer&) = delete;
    ~TestSshServer();

    // Drops every open connection at once, as a crashed server or a cut cable would.
    void dropConnections();
    // Ends every running shell as its exit would: exit status 0, end of file, channel closed.
    void endShells();
    // Closes every shell's channel without an exit status.
    void closeShellChannels();
    // Stops listening (new connections are refused) and starts again.
    void stopListening();
    void listenAgain();

    std::vector<PasswordAttempt> passwordAttempts() const;
    std::vector<std::string> userNames() const; // every user name seen in an authentication request
    std::vector<std::string> execCommands() const;
    std::vector<PtyRequest> ptyRequests() const;
    std::vector<WindowChange> windowChanges() const;
    std::string shellInput() const; // every byte that any shell received, in order
    int shellsStarted() const;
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
    void runShell(ssh_session session, ssh_channel channel);
    static void exitAtOnce(ssh_channel channel, const std::string& output);
    static int onShellMessage(ssh_session session, ssh_message message, void* server);
    void recordWindowChange(ssh_message message);

    TestSshServerConfig config;
    std::mutex bindMutex; // the bind is shared by every connection's thread
    ssh_bind bind = nullptr;
    std::mutex listenerMutex; // held while the accept loop uses the listener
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
    std::string shellInput_;
    int shellsStarted_ = 0;
    int endRequests = 0;
    int closeRequests = 0;
};

} // namespace vyr::testing
