// How long the main loop stalls while a paste goes from the real shell page to a shell on the
// OpenSSH sshd: the text is pasted into the page's terminal (its own paste, which the clipboard's
// text reaches it through); the page sends it in pieces of "shell:input", which the
// controller turns into bytes for the session. Timed from the paste until the remote `head` has
// written every byte.
//   scripts/sandbox build/bench/app/paste_bench [rounds]

#include "app/ConnectionKey.h"
#include "bench/app/StallMeter.h"
#include "platform/process/CryptoAtExit.h"
#include "ssh/ShellSession.h"
#include "tests/app/AppHarness.h"
#include "tests/ssh/support/OpenSshServer.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace vyr;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Notes the page's terminal on its next write.
const char* const kFindTerminal = R"(
    if (!window.vyrTerminal) {
        const write = Terminal.prototype.write;
        Terminal.prototype.write = function (data, done) {
            window.vyrTerminal = this;
            return write.call(this, data, done);
        };
    }
    return true;
)";

// Lines of 63 printable characters (the terminal sends a pasted line feed as a carriage return,
// byte for byte), made in the page and pasted into its terminal.
std::string pasteScript(std::size_t bytes) {
    return "const parts = []; for (let i = 0; i < " + std::to_string(bytes) +
           "; i++) parts.push(i % 64 === 63 ? '\\n' : String.fromCharCode(33 + (i * 7) % 94));"
           "const text = parts.join(''); setTimeout(() => window.vyrTerminal.paste(text), 0); return true;";
}

std::uintmax_t sizeOf(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

struct Figures {
    std::vector<double> stalls;
    // Within each longest stall: the main thread running, and waiting for a processor.
    std::vector<double> running;
    std::vector<double> waiting;
    std::vector<double> seconds;
};

// "median (min a, max b)" with `digits` decimals.
std::string spread(std::vector<double> values, int digits) {
    std::sort(values.begin(), values.end());
    char text[160];
    std::snprintf(text, sizeof text, "%.*f (min %.*f, max %.*f)", digits, values[values.size() / 2], digits,
                  values.front(), digits, values.back());
    return text;
}

} // namespace

int main(int argc, char** argv) {
    keepCryptoUntilExit();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    testing::ensureGtk();
    std::string whyNot;
    auto server = testing::OpenSshServer::start(whyNot);
    if (!server) {
        std::fprintf(stderr, "paste bench: %s\n", whyNot.c_str());
        return 2;
    }
    char folderName[] = "/tmp/vyr-paste-XXXXXX";
    const fs::path folder = mkdtemp(folderName);
    ::chmod(folder.c_str(), 0777); // the remote account writes there

    testing::AppHarness app;
    if (!app.startAndShowMain()) {
        std::fprintf(stderr, "paste bench: the main window did not show\n");
        return 1;
    }
    const ssh::Conn conn{app::connectionKey("127.0.0.1", testing::OpenSshServer::kUser, false), "127.0.0.1",
                         testing::OpenSshServer::kUser, testing::OpenSshServer::kPassword, false};
    app.controller->openShellWindow(conn);
    auto shell = app.controller->shellPages.at(conn.key);
    if (!testing::spinUntil([&] { return shell->session && shell->session->connected; }, 30s)) {
        std::fprintf(stderr, "paste bench: the shell did not start\n");
        return 1;
    }
    testing::evaluate(*shell, kFindTerminal);
    shell->session->inputStream.yield(ssh::ShellSession::Input::keys("echo\r"));
    if (!testing::spinUntil(
            [&] { return testing::evaluate(*shell, "return !!window.vyrTerminal;") == true; })) {
        std::fprintf(stderr, "paste bench: the terminal wrote nothing\n");
        return 1;
    }

    bench::StallMeter meter;
    for (const std::size_t mebibytes : {1, 6}) {
        const std::size_t bytes = mebibytes << 20;
        Figures figures;
        for (int round = 0; round < rounds; ++round) {
            const fs::path target =
                folder / ("paste-" + std::to_string(mebibytes) + "-" + std::to_string(round));
            shell->session->inputStream.yield(
                ssh::ShellSession::Input::keys("stty raw -echo; head -c " + std::to_string(bytes) + " > " +
                                               target.string() + "; stty sane\r"));
            testing::spinFor(1s);

            meter.restart();
            const auto start = Clock::now();
            testing::evaluate(*shell, pasteScript(bytes));
            // Only a guard against a hang: each piece waits for the one before to be taken, and on
            // a machine busy with other work (load average 80-95) a 6 MiB paste took minutes.
            if (!testing::spinUntil([&] { return sizeOf(target) == bytes; }, 600s)) {
                std::fprintf(stderr, "paste bench: %ju of %zu bytes arrived\n", sizeOf(target), bytes);
                return 1;
            }
            figures.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            figures.stalls.push_back(meter.longestMs());
            figures.running.push_back(meter.longestRunningMs());
            figures.waiting.push_back(meter.longestWaitingMs());
            testing::spinFor(500ms);
        }
        std::printf("paste of %zu MiB, %d rounds: longest main-loop stall %s ms (main thread "
                    "running %s ms of it, waiting for a processor %s ms); all bytes at the shell after %s s\n",
                    mebibytes, rounds, spread(figures.stalls, 0).c_str(),
                    spread(figures.running, 0).c_str(), spread(figures.waiting, 0).c_str(),
                    spread(figures.seconds, 2).c_str());
        std::fflush(stdout);
    }
    shell->session->close();
    fs::remove_all(folder);
    return 0;
}
