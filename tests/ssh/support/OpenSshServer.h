#pragma once

// The real OpenSSH sshd on 127.0.0.1:22, with a test account, for end-to-end tests. It runs in
// the test sandbox's private mount namespace: private copies of /etc/passwd, /etc/shadow and
// /etc/group that add the account are bind-mounted over the real ones, and a tmpfs over /run
// holds sshd's privilege-separation folder.

#include "tests/support/TempDir.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace vyr::testing {

class OpenSshServer {
  public:
    static constexpr const char* kUser = "vyrtest";
    static constexpr const char* kPassword = "Vyr-test-pw1";
    // An account whose login shell is /bin/true: every shell ends as soon as it opens. Same
    // password.
    static constexpr const char* kQuitUser = "vyrquit";

    // Starts sshd and waits until it listens. Gives nullptr with `whyNot` set when sshd is not
    // installed; throws when it is installed but does not start.
    static std::unique_ptr<OpenSshServer> start(std::string& whyNot);

    OpenSshServer(const OpenSshServer&) = delete;
    OpenSshServer& operator=(const OpenSshServer&) = delete;
    ~OpenSshServer();

  private:
    OpenSshServer() = default;
    void prepareAccount();
    void launch();

    TempDir folder;
    std::vector<std::string> mounts; // mount points, in the order they were mounted
    pid_t pid = -1;
};

} // namespace vyr::testing
