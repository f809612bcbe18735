// Terminal output end to end: `cat` on the OpenSSH sshd through a shell session, the real shell
// page and its terminal, for plain and for colour-heavy text: the web process's memory; what
// 200 MB and 1 GB of output leave in the program's own process; the rate beside the terminal's
// own ceiling (the same bytes written from inside the page), in turns; how soon output stops
// after Ctrl+C; and the keystroke round trip beside raw libssh on the same server. The machine
// may be shared: runs are repeated and printed with their spread.
//   scripts/sandbox build/bench/web/end_to_end_shell_bench [megabytes] [high KiB] [low KiB]

#include "bench/web/BenchPageScripts.h"
#include "bench/web/RawLibsshEcho.h"
#include "platform/process/CryptoAtExit.h"
#include "platform/tasks/MainLoop.h"
#include "ssh/ShellIoThread.h"
#include "ssh/ShellSession.h"
#include "tests/ssh/support/OpenSshServer.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace vyr;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

using bench::kCeilingRun;
using bench::kDecodeRun;
using bench::kWrittenHook;

std::uint32_t fnv1a(const std::string& bytes) {
    std::uint32_t hash = 0x811c9dc5;
    for (unsigned char b : bytes)
        hash = (hash ^ b) * 16777619u;
    return hash;
}

// Numbered lines of 100 bytes.
std::string plainText(std::size_t megabytes) {
    std::string text;
    text.reserve(megabytes * 1000000);
    char line[128];
    for (std::size_t i = 1; text.size() < megabytes * 1000000; ++i) {
        std::snprintf(line, sizeof line, "%099zu\n", i);
        text += line;
    }
    return text;
}

// Lines like a coloured listing: each word in its own foreground, some with a background and bold.
std::string colourText(std::size_t megabytes) {
    std::string text;
    text.reserve(megabytes * 1000000 + 256);
    char piece[64];
    for (std::size_t i = 1; text.size() < megabytes * 1000000; ++i) {
        for (int word = 0; word < 6; ++word) {
            std::snprintf(piece, sizeof piece, "\x1b[%d;3%zum%s\x1b[4%zum%06zu\x1b[0m ", word % 2,
                          (i + word) % 8, "mot", (i + 3 * word) % 8, i);
            text += piece;
        }
        text += '\n';
    }
    return text;
}

// Hands the session's output to the page, unless `forward` is off; notes when output came.
class Dispatcher : public web::PageDispatcher {
  public:
    tasks::Task<std::optional<json>> handleRequest(std::string, json,
                                                   std::shared_ptr<web::WebPage>) override {
        co_return std::nullopt;
    }
    void handleSend(const std::string& name, const json& args,
                    const std::shared_ptr<web::WebPage>& page) override {
        if (name == "shell:ack") {
            page->acknowledgeShellOutput(args.at(0).get<std::uint64_t>());
            ++acks;
        } else if (name == "shell:ready" && !page->session) {
            auto session = ssh::ShellSession::create(*conn, *hostKeys);
            page->session = session;
            std::weak_ptr<web::WebPage> weak = page;
            session->onData = [this, weak](const std::string& bytes) {
                outputAt = Clock::now();
                ++outputs;
                if (!forward)
                    return;
                if (auto shown = weak.lock())
                    shown->enqueueShellOutput(
                        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            };
            session->start(args[0]["cols"].get<int>(), args[0]["rows"].get<int>());
        }
    }
    void pageWillClose(const std::shared_ptr<web::WebPage>&) override {}

    std::optional<ssh::Conn> conn;
    std::optional<ssh::HostKeyStore> hostKeys;
    std::uint64_t acks = 0;
    std::uint64_t outputs = 0;
    Clock::time_point outputAt;
    bool forward = true;
};

// The web process of this program (one page, one process).
pid_t webProcess() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        long parent = 0;
        if (stat >> pid >> comm >> state >> parent && comm.starts_with("(WebKitWebProc") &&
            parent == getpid())
            return std::stoi(pid);
    }
    return -1;
}

// A field of /proc/<pid>/status in kB, as bytes.
std::uint64_t statusBytes(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field + ":"))
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0
                          : values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// "median m (min a, max b)" of a few runs, with `digits` decimals.
std::string spread(const std::vector<double>& values, int digits) {
    char text[160];
    std::snprintf(text, sizeof text, "%.*f (min %.*f, max %.*f)", digits, percentile(values, 0.5), digits,
                  percentile(values, 0), digits, percentile(values, 1));
    return text;
}

struct Bench {
    std::shared_ptr<Dispatcher> dispatcher = std::make_shared<Dispatcher>();
    std::shared_ptr<web::WebPage> page;
    fs::path folder;
    pid_t web = -1;

    void type(const std::string& keys) {
        page->session->inputStream.yield(ssh::ShellSession::Input::keys(keys));
    }
    // Every script here gives a value: none means the page was too busy to answer in time.
    json run(const std::string& script) {
        for (int attempt = 0; attempt < 20; ++attempt)
            if (auto value = testing::evaluate(*page, script))
                return *value;
        std::fprintf(stderr, "end to end: the page gave no answer\n");
        std::exit(1);
    }

    void settle(std::chrono::milliseconds quiet) {
        // Until nothing has been written for `quiet`.
        std::int64_t before = -1;
        for (;;) {
            testing::spinFor(quiet);
            const auto now = run("return window.vyrWritten.lastLargeAt;").get<std::int64_t>();
            if (now == before)
                return;
            before = now;
        }
    }

    fs::path save(const std::string& name, const std::string& text) {
        const auto file = folder / name;
        std::ofstream(file, std::ios::binary) << text;
        ::chmod(file.c_str(), 0644);
        return file;
    }

    struct Run {
        double megabytesPerSecond = 0;
        long long bytesLost = 0;
        bool contentDiffers = false;
    };

    // `cat` of the files (names separated by spaces) through the session, until the terminal has
    // written all of it.
    void draw(const std::string& files) {
        settle(500ms);
        run(kWrittenHook);
        type("stty raw -echo; printf '\\002'; cat " + files + "; printf '\\003'; stty sane\r");
        const auto started = Clock::now();
        while (run("return window.vyrWritten.state;").get<int>() != 2 && Clock::now() - started < 900s)
            testing::spinFor(300ms);
    }

    // `cat` of the file through the session into the terminal.
    Run endToEnd(const fs::path& file, const std::string& text) {
        draw(file.string());
        const json seen =
            run("return [vyrWritten.hash >>> 0, vyrWritten.count, vyrWritten.last - vyrWritten.first];");
        return {seen[1].get<double>() / 1e3 / seen[2].get<double>(),
                static_cast<long long>(text.size()) - seen[1].get<long long>(),
                seen[0].get<std::uint32_t>() != fnv1a(text)};
    }

    // The same bytes written to the terminal from inside the page, 1 MiB at a time: its own
    // ceiling.
    static constexpr std::size_t kCeilingChunk = 1u << 20;
    double ceiling(const std::string& text) {
        settle(500ms);
        run("window.vyrCeiling = []; return true;");
        for (std::size_t offset = 0; offset < text.size(); offset += 4u << 20) {
            std::string script = "const parts = [";
            for (std::size_t slice = offset; slice < std::min(text.size(), offset + (4u << 20));
                 slice += kCeilingChunk) {
                gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(text.data()) + slice,
                                                std::min(kCeilingChunk, text.size() - slice));
                script += "\"" + std::string(base64) + "\",";
                g_free(base64);
            }
            script +=
                "]; for (const p of parts) window.vyrCeiling.push(Uint8Array.fromBase64(p)); return true;";
            run(script);
        }
        run(kCeilingRun);
        json ms;
        while ((ms = run("return window.vyrCeilingMs;")).is_null())
            testing::spinFor(300ms);
        run("window.vyrCeiling = null; return true;");
        return static_cast<double>(text.size()) / 1e3 / ms.get<double>();
    }

    // The web process's peak above its idle size over one end-to-end run; before any ceiling
    // run, whose test data would count.
    void memory(const char* kind, const fs::path& file, const std::string& text) {
        settle(500ms);
        const std::uint64_t idle = statusBytes(web, "VmRSS");
        std::ofstream("/proc/" + std::to_string(web) + "/clear_refs") << "5"; // resets the peak
        const Run seen = endToEnd(file, text);
        const std::uint64_t peak = statusBytes(web, "VmHWM");
        std::printf("%s text, %zu MB: end to end %.1f MB/s; bytes lost %lld%s; web process peak %.0f MB "
                    "above its idle %.0f MB\n",
                    kind, text.size() / 1000000, seen.megabytesPerSecond, seen.bytesLost,
                    seen.contentDiffers ? " (content differs)" : "",
                    (static_cast<double>(peak) - static_cast<double>(idle)) / 1e6,
                    static_cast<double>(idle) / 1e6);
        std::fflush(stdout);
    }

    // This process's own resident memory (it hosts the page and the session as the program does)
    // above its size before, after 200 MB and after 1 GB of output, each once the terminal has
    // written it all: what the output leaves behind in the program.
    void programMemory(const fs::path& file, std::size_t fileMegabytes) {
        settle(500ms);
        const std::uint64_t before = statusBytes(::getpid(), "VmRSS");
        std::size_t drawn = 0;
        for (const std::size_t goal : {std::size_t(200), std::size_t(1000)}) {
            std::string files;
            for (std::size_t times = std::max<std::size_t>(1, (goal - drawn) / fileMegabytes); times > 0;
                 --times) {
                files += (files.empty() ? "" : " ") + file.string();
                drawn += fileMegabytes;
            }
            draw(files);
            settle(1s);
            const std::uint64_t now = statusBytes(::getpid(), "VmRSS");
            std::printf("program process after %zu MB of output drawn: resident %+.0f MB (%.0f MB before)\n",
                        drawn, (static_cast<double>(now) - static_cast<double>(before)) / 1e6,
                        static_cast<double>(before) / 1e6);
            std::fflush(stdout);
        }
    }

    // End to end and the ceiling in turns, each starting every other round, on the same bytes.
    void ratio(const char* kind, const fs::path& file, const std::string& text, int rounds) {
        std::vector<double> ratios, through, alone;
        for (int round = 0; round < rounds; ++round) {
            double e2e, own;
            if (round % 2 == 0) {
                e2e = endToEnd(file, text).megabytesPerSecond;
                own = ceiling(text);
            } else {
                own = ceiling(text);
                e2e = endToEnd(file, text).megabytesPerSecond;
            }
            through.push_back(e2e);
            alone.push_back(own);
            ratios.push_back(e2e / own);
        }
        std::printf("%s text, %d rounds of %zu MB: end to end %s MB/s; terminal alone %s MB/s; ratio %s\n",
                    kind, rounds, text.size() / 1000000, spread(through, 1).c_str(), spread(alone, 1).c_str(),
                    spread(ratios, 2).c_str());
        std::fflush(stdout);
    }

    // How long output goes on after a Ctrl+C typed during a `cat` of about 1 GB (the file ten
    // times).
    void interrupt(const fs::path& file, int runs) {
        std::string command = "cat";
        for (int i = 0; i < 10; ++i)
            command += " " + file.string();
        std::vector<double> stops;
        int endedFirst = 0;
        for (int i = 0; i < runs; ++i) {
            run(kWrittenHook);
            type(command + "\r");
            testing::spinFor(3s);
            const auto sentAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
            type("\x03");
            settle(2s);
            const auto lastAt = run("return window.vyrWritten.lastLargeAt;").get<std::int64_t>();
            // A small file's `cat` may end before the Ctrl+C: that run measures nothing.
            if (lastAt < sentAt)
                ++endedFirst;
            else
                stops.push_back(static_cast<double>(lastAt - sentAt) / 1e3);
        }
        std::printf("Ctrl+C during a 1 GB cat, %zu runs: output stopped after %s s", stops.size(),
                    stops.empty() ? "-" : spread(stops, 3).c_str());
        if (endedFirst > 0)
            std::printf("; %d runs left out, their `cat` ended before the Ctrl+C", endedFirst);
        std::printf("\n");
        std::fflush(stdout);
    }

    // The session's own round trip (key handed to it -> its echo from its output callback, the
    // output not passed on) in blocks taken in turns with a bare libssh channel's; and, for the
    // floor under the difference, a bare hand-off from the main thread to the shell I/O thread and
    // back, which the session's key and echo each make once.
    void roundTrips(bench::RawLibsshEcho& raw) {
        type("cat > /dev/null\r");
        testing::spinFor(1s);
        dispatcher->forward = false;
        GMainContext* loop = g_main_context_default();
        std::vector<double> session, bare, handOff;
        for (int block = 0; block < 10; ++block) {
            for (int i = 0; i < 100; ++i) {
                const auto outputs = dispatcher->outputs;
                const auto start = Clock::now();
                type("a");
                testing::spinUntil([&] { return dispatcher->outputs != outputs; }, 5s);
                session.push_back(
                    std::chrono::duration<double, std::milli>(dispatcher->outputAt - start).count());
            }
            for (int i = 0; i < 100; ++i)
                bare.push_back(raw.roundTrip());
            for (int i = 0; i < 100; ++i) {
                std::optional<Clock::time_point> back;
                const auto start = Clock::now();
                ssh::ShellIoThread::shared().post(
                    [loop, &back] { tasks::post(loop, [&back] { back = Clock::now(); }); });
                testing::spinUntil([&] { return back.has_value(); }, 5s);
                handOff.push_back(std::chrono::duration<double, std::milli>(*back - start).count());
            }
        }
        dispatcher->forward = true;
        std::printf(
            "keystroke round trip, 1000 keys: session %.3f ms median, %.3f ms p99; bare libssh %.3f ms "
            "median, %.3f ms p99; ratio of medians %.2f; hand-off to the shell I/O thread and back "
            "%.3f ms median\n",
            percentile(session, 0.5), percentile(session, 0.99), percentile(bare, 0.5),
            percentile(bare, 0.99), percentile(session, 0.5) / percentile(bare, 0.5),
            percentile(handOff, 0.5));
        std::fflush(stdout);

        // For information: on to the terminal's write, through the 12 ms output batching.
        std::vector<double> terminal;
        for (int i = 0; i < 300; ++i) {
            const auto acks = dispatcher->acks;
            const auto start = Clock::now();
            type("a");
            testing::spinUntil([&] { return dispatcher->acks != acks; }, 5s);
            terminal.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        type("\x03");
        std::printf(
            "keystroke round trip on to the terminal's write, 300 keys: %.3f ms median, %.3f ms p99\n",
            percentile(terminal, 0.5), percentile(terminal, 0.99));
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    keepCryptoUntilExit();
    const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 100;
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "end to end: no display\n");
        return 2;
    }
    std::string whyNot;
    auto server = testing::OpenSshServer::start(whyNot);
    if (!server) {
        std::fprintf(stderr, "end to end: %s\n", whyNot.c_str());
        return 2;
    }
    Bench bench;
    char folderName[] = "/tmp/vyr-end-to-end-XXXXXX";
    bench.folder = mkdtemp(folderName);
    ::chmod(bench.folder.c_str(), 0755);
    bench.dispatcher->conn = ssh::Conn{"bench", "127.0.0.1", testing::OpenSshServer::kUser,
                                       testing::OpenSshServer::kPassword, false};
    bench.dispatcher->hostKeys.emplace(bench.folder / "known_hosts");

    bench.page =
        web::WebPage::create({std::make_shared<web::Resources>(VYR_BUILT_RESOURCES), bench.dispatcher},
                             web::WebPage::Kind::shell("bench"), true, "bench", 1000, 700);
    std::size_t high = web::ShellOutputFlow::kHighWater;
    std::size_t low = web::ShellOutputFlow::kLowWater;
    if (argc > 3) {
        high = static_cast<std::size_t>(std::atoll(argv[2])) << 10;
        low = static_cast<std::size_t>(std::atoll(argv[3])) << 10;
        bench.page->shellOutputFlow = web::ShellOutputFlow(high, low);
    }
    std::printf("marks: high %zu KiB, low %zu KiB\n", high >> 10, low >> 10);
    if (!testing::loadAndWait(*bench.page, "shell.html") ||
        !testing::spinUntil([&] { return bench.page->session && bench.page->session->connected; }, 30s)) {
        std::fprintf(stderr, "end to end: the shell did not start\n");
        return 1;
    }
    testing::spinFor(1s);
    bench.run(kWrittenHook);
    bench.type("echo\r");
    testing::spinFor(500ms);
    bench.web = webProcess();

    const json decode = bench.run(kDecodeRun);
    std::printf("Base64 decoding of 48 KiB slices in the page: atob and a loop %.0f MB/s, "
                "Uint8Array.fromBase64 %.0f MB/s\n",
                decode[2].get<double>() / 1e3 / decode[0].get<double>(),
                decode[2].get<double>() / 1e3 / decode[1].get<double>());
    std::fflush(stdout);

    const std::string plain = plainText(megabytes);
    const std::string colour = colourText(megabytes);
    const auto plainFile = bench.save("plain.txt", plain);
    const auto colourFile = bench.save("colour.txt", colour);
    bench.memory("plain", plainFile, plain);
    bench.memory("colour", colourFile, colour);
    bench.programMemory(plainFile, megabytes);

    // Shorter rounds for the ratio: five of a fifth each.
    const std::size_t roundSize = std::max<std::size_t>(1, megabytes / 5) * 1000000;
    const std::string plainRound = plain.substr(0, roundSize);
    const std::string colourRound = colour.substr(0, colour.find('\n', roundSize) + 1);
    bench.ratio("plain", bench.save("plain-round.txt", plainRound), plainRound, 5);
    bench.ratio("colour", bench.save("colour-round.txt", colourRound), colourRound, 5);

    bench.interrupt(plainFile, 5);
    {
        bench::RawLibsshEcho raw(testing::OpenSshServer::kUser, testing::OpenSshServer::kPassword);
        if (!raw.failure().empty())
            std::printf("raw libssh: %s\n", raw.failure().c_str());
        else
            bench.roundTrips(raw);
    }
    bench.page->session->close();
    fs::remove_all(bench.folder);
    return 0;
}
