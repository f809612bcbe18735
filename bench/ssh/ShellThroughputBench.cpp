// Shell output throughput: `cat` of a large file through a shell session's onData, beside
// OpenSSH's own client running `ssh host cat` on the same sshd, in the same run.
//   scripts/sandbox build/bench/ssh/shell_throughput_bench [megabytes]

#include "platform/process/CryptoAtExit.h"
#include "ssh/ShellSession.h"
#include "tests/ssh/support/OpenSshServer.h"

#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace vyr;
using Clock = std::chrono::steady_clock;

namespace {

// The condition is tested once more on return, so one that came true during the last turn counts
// as success even if the limit has passed meanwhile.
bool spinUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end)
        g_main_context_iteration(nullptr, TRUE);
    return done();
}

// Decimal megabytes: 20,000,000 bytes in 0.5 s give 40 MB/s.
double megabytesPerSecond(std::size_t bytes, Clock::duration elapsed) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(elapsed).count();
}

} // namespace

int main(int argc, char** argv) {
    keepCryptoUntilExit();
    const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 200;
    std::string whyNot;
    auto server = testing::OpenSshServer::start(whyNot);
    if (!server) {
        std::fprintf(stderr, "shell throughput: %s\n", whyNot.c_str());
        return 2;
    }

    // A folder the test account can read: lines of 99 letters and a line feed.
    char folderName[] = "/tmp/vyr-shell-bench-XXXXXX";
    // mkdtemp creates the folder for its owner alone, so without the chmod after it another
    // account could not reach the file.
    const std::filesystem::path folder = mkdtemp(folderName);
    ::chmod(folder.c_str(), 0755);
    const auto file = folder / "big.txt";
    {
        std::string line(99, 'x');
        line += '\n';
        std::ofstream out(file, std::ios::binary);
        // A line is 100 bytes, so 10,000 of them make one megabyte: the default of 200 writes
        // 2,000,000 lines, 200,000,000 bytes.
        for (std::size_t i = 0; i < megabytes * 10000; ++i)
            out << line;
    }
    ::chmod(file.c_str(), 0644);
    // The output stream was closed by the end of its block, so its buffered lines are included in
    // this size.
    const std::size_t fileSize = std::filesystem::file_size(file);

    // Through the session: from the command's Enter to the marker after cat's last line.
    ssh::HostKeyStore hostKeys(folder / "known_hosts");
    auto session = ssh::ShellSession::create(ssh::Conn{"bench", "127.0.0.1", testing::OpenSshServer::kUser,
                                                       testing::OpenSshServer::kPassword, false},
                                             hostKeys);
    std::size_t received = 0;
    std::string tail;
    bool done = false;
    session->onData = [&](const std::string& bytes) {
        received += bytes.size();
        // Keeps the last 32 bytes seen, so that the 9-character marker can be matched even when it
        // is split between two calls. With a full tail and 100 new bytes, the cut starts at 132 -
        // 32 = 100.
        tail = (tail + bytes).substr(tail.size() + bytes.size() > 32 ? tail.size() + bytes.size() - 32 : 0);
        // Once set, the flag stays set, even after later output has pushed the marker out of the
        // tail.
        done = done || tail.find("BENCH-END") != std::string::npos;
    };
    session->start(200, 50);
    if (!spinUntil([&] { return session->connected; }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "shell throughput: the session did not connect\n");
        return 1;
    }
    // The condition never holds, so this only turns the loop for about a second and lets the login
    // output arrive before counting starts.
    spinUntil([] { return false; }, std::chrono::seconds(1)); // the prompt
    received = 0;
    const auto start = Clock::now();
    // The terminal echoes the typed command, which holds BENCH-''END and so does not match. The
    // shell drops the empty quotes, and only echo's own output, after cat has ended, contains the
    // marker.
    session->inputStream.yield(
        ssh::ShellSession::Input::keys("cat " + file.string() + "; echo BENCH-''END\r"));
    // The result is not tested here: after a timeout the figures are still printed, and `done`
    // turns the exit code into 1.
    spinUntil([&] { return done; }, std::chrono::seconds(300));
    const auto sessionElapsed = Clock::now() - start;
    session->close();

    // OpenSSH's client, password given through SSH_ASKPASS, output to /dev/null.
    const auto askpass = folder / "askpass";
    {
        std::ofstream out(askpass);
        out << "#!/bin/sh\necho '" << testing::OpenSshServer::kPassword << "'\n";
    }
    ::chmod(askpass.c_str(), 0755);
    const auto runOpenSsh = [&](const std::string& options, Clock::duration& elapsed) {
        // Key login is turned off and the askpass program forced, so ssh logs in by password
        // without asking at a terminal. Host keys are neither confirmed nor recorded.
        const std::string command =
            "SSH_ASKPASS=" + askpass.string() + " SSH_ASKPASS_REQUIRE=force ssh -q " + options +
            " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
            " -o PubkeyAuthentication=no " +
            testing::OpenSshServer::kUser + "@127.0.0.1 cat " + file.string() + " > /dev/null";
        const auto began = Clock::now();
        // Blocks until ssh exits, so the time covers connection and login as well as the transfer;
        // 0 means that the remote cat succeeded too.
        const int status = std::system(command.c_str());
        elapsed = Clock::now() - began;
        return status;
    };
    Clock::duration plainElapsed{}, ptyElapsed{};
    const int plainStatus = runOpenSsh("", plainElapsed);
    // The doubled option forces a remote terminal even when ssh's own input is not one, which puts
    // the same terminal layer in the path as the session has.
    const int ptyStatus = runOpenSsh("-tt", ptyElapsed);

    std::printf("file: %zu bytes\n", fileSize);
    // `received` also counts the echoed command, the marker and any carriage returns the terminal
    // adds, so the rate is taken from the file's size, the same payload as in the two ssh runs.
    std::printf("shell session onData: %zu bytes in %.2f s: %.1f MB/s\n", received,
                std::chrono::duration<double>(sessionElapsed).count(),
                megabytesPerSecond(fileSize, sessionElapsed));
    const auto report = [&](const char* what, int status, Clock::duration elapsed) {
        if (status == 0)
            std::printf("%s (login included): %.2f s: %.1f MB/s\n", what,
                        std::chrono::duration<double>(elapsed).count(),
                        megabytesPerSecond(fileSize, elapsed));
        else
            std::printf("%s failed (status %d)\n", what, status);
    };
    report("ssh host cat", plainStatus, plainElapsed);
    report("ssh -tt host cat (through a pty, as the session)", ptyStatus, ptyElapsed);
    std::filesystem::remove_all(folder);
    // Only the session's run decides the exit code; a failed ssh run is reported in the output
    // alone.
    return done ? 0 : 1;
}
