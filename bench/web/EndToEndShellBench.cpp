// Terminal output end to end: `cat` on the OpenSSH sshd through a shell session, the real shell
// page and its terminal, for plain and for colour-heavy text, beside the terminal's own ceiling
// (the same bytes written from inside the page); the web process's memory; how soon output stops
// after Ctrl+C; and the keystroke round trip beside raw libssh on the same server.
//   scripts/sandbox build/bench/web/end_to_end_shell_bench [megabytes] [high KiB] [low KiB]

#include "ssh/ShellSession.h"
#include "tests/ssh/support/OpenSshServer.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vyr;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Counts, hashes and times what the terminal has written between a byte 0x02 and a byte 0x03, in
// each write's callback; notes when the last sizeable write was done.
const char* const kWrittenHook = R"(
    if (!window.vyrWritten) {
        const write = Terminal.prototype.write;
        Terminal.prototype.write = function (data, done) {
            window.vyrTerminalForBench = this;
            return write.call(this, data, () => {
                const seen = window.vyrWritten;
                let state = seen.state, hash = seen.hash, count = seen.count;
                for (let i = 0; i < data.length && state < 2; i++) {
                    const b = data[i];
                    if (state === 1) {
                        if (b === 3) { state = 2; seen.last = performance.now(); }
                        else { hash = Math.imul(hash ^ b, 16777619); count++; }
                    } else if (b === 2) { state = 1; seen.first = performance.now(); }
                }
                seen.state = state; seen.hash = hash; seen.count = count;
                if (data.length > 200) seen.lastLargeAt = Date.now();
                if (done) done();
            });
        };
    }
    window.vyrWritten = { state: 0, hash: 0x811c9dc5, count: 0, first: 0, last: 0, lastLargeAt: 0 };
    return true;
)";

// Writes the chunks kept in window.vyrCeiling to the terminal, never more than 8 MB waiting in
// it, and leaves in window.vyrCeilingMs the milliseconds from the first write to the last one's
// callback.
const char* const kCeilingRun = R"(
    const term = window.vyrTerminalForBench;
    const chunks = window.vyrCeiling;
    window.vyrCeilingMs = null;
    new Promise((resolve) => {
        const start = performance.now();
        let next = 0, waiting = 0, done = 0;
        const pump = () => {
            while (next < chunks.length && waiting < 8e6) {
                const chunk = chunks[next++];
                waiting += chunk.length;
                term.write(chunk, () => {
                    waiting -= chunk.length;
                    if (++done === chunks.length) resolve(performance.now() - start);
                    else pump();
                });
            }
        };
        pump();
    }).then((ms) => { window.vyrCeilingMs = ms; });
    return true;
)";

// Decodes one 49152-byte slice's Base64 many times, with atob and a loop over its characters and
// with Uint8Array.fromBase64; gives the milliseconds of each.
const char* const kDecodeRun = R"(
    const bytes = new Uint8Array(49152).map((_, i) => (i * 7919) & 0xff);
    let binary = "";
    for (const b of bytes) binary += String.fromCharCode(b);
    const text = btoa(binary);
    const rounds = 2000;
    const viaAtob = () => {
        const decoded = atob(text);
        const out = new Uint8Array(decoded.length);
        for (let i = 0; i < decoded.length; i++) out[i] = decoded.charCodeAt(i);
        return out;
    };
    const viaFromBase64 = () => Uint8Array.fromBase64(text);
    const time = (decode) => {
        let sum = 0;
        const start = performance.now();
        for (let r = 0; r < rounds; r++) sum += decode(text)[r % 49152];
        return [performance.now() - start, sum];
    };
    time(viaAtob);
    time(viaFromBase64);
    return [time(viaAtob)[0], time(viaFromBase64)[0], rounds * 49152];
)";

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
                ++outputs;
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

struct Bench {
    std::shared_ptr<Dispatcher> dispatcher = std::make_shared<Dispatcher>();
    std::shared_ptr<web::WebPage> page;
    fs::path folder;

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

    void throughput(const char* kind, const std::string& text, pid_t web) {
        const auto file = folder / (std::string(kind) + ".txt");
        std::ofstream(file, std::ios::binary) << text;
        ::chmod(file.c_str(), 0644);
        const std::uint32_t expectedHash = fnv1a(text);

        settle(500ms);
        const std::uint64_t idle = statusBytes(web, "VmRSS");
        std::ofstream("/proc/" + std::to_string(web) + "/clear_refs") << "5"; // resets the peak
        run(kWrittenHook);
        type("stty raw -echo; printf '\\002'; cat " + file.string() + "; printf '\\003'; stty sane\r");
        const auto started = Clock::now();
        while (run("return window.vyrWritten.state;").get<int>() != 2 && Clock::now() - started < 900s)
            testing::spinFor(300ms);
        const json seen =
            run("return [vyrWritten.hash >>> 0, vyrWritten.count, vyrWritten.last - vyrWritten.first];");
        const std::uint64_t peak = statusBytes(web, "VmHWM");
        const double endToEnd = seen[1].get<double>() / 1e3 / seen[2].get<double>();
        settle(500ms);

        // The same bytes, from inside the page.
        run("window.vyrCeiling = []; return true;");
        for (std::size_t offset = 0; offset < text.size(); offset += 4u << 20) {
            std::string script = "const parts = [";
            for (std::size_t slice = offset; slice < std::min(text.size(), offset + (4u << 20));
                 slice += 49152) {
                gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(text.data()) + slice,
                                                std::min<std::size_t>(49152, text.size() - slice));
                script += "\"" + std::string(base64) + "\",";
                g_free(base64);
            }
            script +=
                "]; for (const p of parts) window.vyrCeiling.push(Uint8Array.fromBase64(p)); return true;";
            run(script);
        }
        run(kCeilingRun);
        json ceilingMs;
        while ((ceilingMs = run("return window.vyrCeilingMs;")).is_null())
            testing::spinFor(300ms);
        run("window.vyrCeiling = null; return true;");
        const double ceiling = static_cast<double>(text.size()) / 1e3 / ceilingMs.get<double>();

        const std::uint64_t count = seen[1].get<std::uint64_t>();
        std::printf("%s text, %zu MB: end to end %.1f MB/s; terminal alone %.1f MB/s (ratio %.2f); "
                    "bytes lost %lld%s; web process peak %.0f MB above its idle %.0f MB\n",
                    kind, text.size() / 1000000, endToEnd, ceiling, endToEnd / ceiling,
                    static_cast<long long>(text.size()) - static_cast<long long>(count),
                    seen[0].get<std::uint32_t>() == expectedHash ? "" : " (content differs)",
                    (static_cast<double>(peak) - static_cast<double>(idle)) / 1e6,
                    static_cast<double>(idle) / 1e6);
        std::fflush(stdout);
    }

    void interrupt(const fs::path& file) {
        // A cat of about 1 GB: the same file ten times.
        std::string command = "cat";
        for (int i = 0; i < 10; ++i)
            command += " " + file.string();
        run(kWrittenHook);
        type(command + "\r");
        testing::spinFor(3s);
        const auto sentAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        type("\x03");
        settle(2s);
        const auto lastAt = run("return window.vyrWritten.lastLargeAt;").get<std::int64_t>();
        std::printf("Ctrl+C during a 1 GB cat: output stopped after %.3f s\n",
                    static_cast<double>(lastAt - sentAt) / 1e3);
        std::fflush(stdout);
    }

    void roundTrips() {
        type("cat > /dev/null\r");
        testing::spinFor(1s);
        std::vector<double> native, terminal;
        for (int i = 0; i < 1000; ++i) {
            const auto outputs = dispatcher->outputs;
            const auto acks = dispatcher->acks;
            const auto start = Clock::now();
            type("a");
            testing::spinUntil([&] { return dispatcher->outputs != outputs; }, 5s);
            native.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            testing::spinUntil([&] { return dispatcher->acks != acks; }, 5s);
            terminal.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        type("\x03");
        std::printf("keystroke round trip, session to its output: median %.3f ms, p99 %.3f ms\n",
                    percentile(native, 0.5), percentile(native, 0.99));
        std::printf("keystroke round trip, session to the terminal's write: median %.3f ms, p99 %.3f ms\n",
                    percentile(terminal, 0.5), percentile(terminal, 0.99));
        std::fflush(stdout);
    }
};

// The same round trip over a bare libssh shell channel, libssh's defaults, blocking calls.
void rawLibsshRoundTrips() {
    ssh_session session = ssh_new();
    ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session, SSH_OPTIONS_USER, testing::OpenSshServer::kUser);
    ssh_channel channel = nullptr;
    if (ssh_connect(session) != SSH_OK ||
        ssh_userauth_password(session, nullptr, testing::OpenSshServer::kPassword) != SSH_AUTH_SUCCESS ||
        !(channel = ssh_channel_new(session)) || ssh_channel_open_session(channel) != SSH_OK ||
        ssh_channel_request_pty_size(channel, "xterm-256color", 80, 24) != SSH_OK ||
        ssh_channel_request_shell(channel) != SSH_OK) {
        std::printf("raw libssh: %s\n", ssh_get_error(session));
        ssh_free(session);
        return;
    }
    char buffer[4096];
    ssh_channel_write(channel, "cat > /dev/null\r", 16);
    const auto until = Clock::now() + 1s;
    while (Clock::now() < until)
        ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 100);
    std::vector<double> trips;
    for (int i = 0; i < 1000; ++i) {
        const auto start = Clock::now();
        ssh_channel_write(channel, "a", 1);
        while (ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 5000) <= 0) {
        }
        trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("keystroke round trip, raw libssh: median %.3f ms, p99 %.3f ms\n", percentile(trips, 0.5),
                percentile(trips, 0.99));
    ssh_channel_free(channel);
    ssh_disconnect(session);
    ssh_free(session);
}

} // namespace

int main(int argc, char** argv) {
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
    const pid_t web = webProcess();

    const json decode = bench.run(kDecodeRun);
    std::printf("Base64 decoding of 48 KiB slices in the page: atob and a loop %.0f MB/s, "
                "Uint8Array.fromBase64 %.0f MB/s\n",
                decode[2].get<double>() / 1e3 / decode[0].get<double>(),
                decode[2].get<double>() / 1e3 / decode[1].get<double>());
    std::fflush(stdout);

    const std::string plain = plainText(megabytes);
    bench.throughput("plain", plain, web);
    bench.throughput("colour", colourText(megabytes), web);
    bench.interrupt(bench.folder / "plain.txt");
    bench.roundTrips();
    rawLibsshRoundTrips();
    bench.page->session->close();
    fs::remove_all(bench.folder);
    return 0;
}
