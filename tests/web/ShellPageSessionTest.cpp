// The real shell page in a real page window, its input and sizes going through the real script
// channel; with a real shell session behind it against the OpenSSH sshd.

#include "platform/files/FileError.h"
#include "platform/files/RegularFile.h"
#include "ssh/HostKeyStore.h"
#include "ssh/ReconnectBanners.h"
#include "ssh/ShellChannel.h"
#include "ssh/ShellSession.h"
#include "tests/ssh/support/WithOpenSsh.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

namespace vyr::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using web::WebPage;
namespace fs = std::filesystem;

const char* const kScreenRows = "return Array.from(document.querySelectorAll('.xterm-rows > div'), "
                                "row => row.textContent);";

std::string bytesOf(const json& list) {
    // The page host hands lists of byte values over as their bytes.
    if (list.is_binary())
        return std::string(list.get_binary().begin(), list.get_binary().end());
    std::string bytes;
    for (const auto& value : list)
        bytes += static_cast<char>(value.get<int>());
    return bytes;
}

// What the page sent, kept small: the sizes of "shell:ready" and "shell:resize", and the bytes of
// every "shell:input" joined in order.
class ShellDispatcher : public RecordingDispatcher {
  public:
    void handleSend(const std::string& name, const json& args,
                    const std::shared_ptr<WebPage>& page) override {
        if (name == "shell:ack") {
            // As the controller does; too many to record. Held back, they stand for a page that
            // is late with them.
            if (holdAcks)
                heldAcks += args.at(0).get<std::uint64_t>();
            else
                page->acknowledgeShellOutput(args.at(0).get<std::uint64_t>());
            return;
        }
        if (name == "shell:input") {
            ++inputMessages;
            noteMainLoopTurn();
            const std::string bytes = args.empty() ? std::string() : bytesOf(args[0]);
            input += bytes;
            if (page->session)
                page->session->inputStream.yield(ssh::ShellSession::Input::keys(bytes));
            return;
        }
        sends.push_back({name, args});
        if (name == "shell:resize" && page->session)
            page->session->inputStream.yield(
                ssh::ShellSession::Input::resize(args[0]["cols"].get<int>(), args[0]["rows"].get<int>()));
        if (name == "shell:ready" && conn && !page->session)
            startSession(args[0], page);
    }

    // Starts the session with the size of "shell:ready", as the controller does.
    void startSession(const json& size, const std::shared_ptr<WebPage>& page) {
        auto session = ssh::ShellSession::create(*conn, *hostKeys, timings);
        page->session = session;
        std::weak_ptr<WebPage> weak = page;
        session->onData = [weak](const std::string& bytes) {
            if (auto shown = weak.lock())
                shown->enqueueShellOutput(
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        };
        session->start(size["cols"].get<int>(), size["rows"].get<int>());
    }

    ~ShellDispatcher() override {
        if (turnMarker != 0)
            g_source_remove(turnMarker);
    }

    // Counts the pieces that arrived before the main loop had turned since the one before: a
    // marker of the highest priority, due at once, runs in the loop's next turn, before any other
    // dispatch; it has not run when WebKit hands over the next piece in the same dispatch.
    void noteMainLoopTurn() {
        if (turnMarker != 0) {
            ++piecesWithoutATurn;
            g_source_remove(turnMarker);
        }
        turnMarker = g_timeout_add_full(
            G_PRIORITY_HIGH, 0,
            +[](gpointer self) -> gboolean {
                static_cast<ShellDispatcher*>(self)->turnMarker = 0;
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    std::vector<json> sent(const std::string& name) const {
        std::vector<json> found;
        for (const auto& call : sends)
            if (call.name == name)
                found.push_back(call.args.at(0));
        return found;
    }

    std::optional<ssh::Conn> conn;
    std::optional<ssh::HostKeyStore> hostKeys;
    ssh::ShellTimings timings;
    bool holdAcks = false;
    std::uint64_t heldAcks = 0;
    std::string input;
    size_t inputMessages = 0;
    guint turnMarker = 0;
    size_t piecesWithoutATurn = 0;
};

class ShellPageSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(fs::path(VYR_BUILT_RESOURCES) / "renderer" / "shell.html"))
            GTEST_SKIP() << "the pages are not in " << VYR_BUILT_RESOURCES << " yet";
        ensureGtk();
        dispatcher = std::make_shared<ShellDispatcher>();
    }

    void TearDown() override {
        if (page && page->session)
            page->session->close();
    }

    void openPage(double width, double height) {
        page = WebPage::create({std::make_shared<web::Resources>(VYR_BUILT_RESOURCES), dispatcher},
                               WebPage::Kind::shell("k"), true, "vyrtest@127.0.0.1", width, height);
        ASSERT_TRUE(loadAndWait(*page, "shell.html"));
        ASSERT_TRUE(spinUntil([&] { return !dispatcher->sent("shell:ready").empty(); }, 10s));
    }

    // A paste into the terminal, as the user's clipboard gives it. The text is made in the page,
    // and the paste runs after the evaluation has returned: a large one takes many seconds.
    void paste(const std::string& textExpression) {
        evaluate(*page,
                 "setTimeout(() => { const data = new DataTransfer(); data.setData('text/plain', " +
                     textExpression +
                     "); document.querySelector('.xterm-helper-textarea').dispatchEvent(new "
                     "ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true})); "
                     "}, 0);");
    }

    // Until a row of the screen matches.
    bool waitForRow(const std::function<bool(const std::string&)>& matches) {
        return spinUntil(
            [&] {
                const auto rows = screenRows();
                return std::any_of(rows.begin(), rows.end(), matches);
            },
            10s);
    }

    std::vector<std::string> screenRows() {
        std::vector<std::string> rows;
        for (const auto& row : evaluate(*page, kScreenRows).value_or(json::array()))
            rows.push_back(row.get<std::string>());
        return rows;
    }

    std::shared_ptr<ShellDispatcher> dispatcher;
    std::shared_ptr<WebPage> page;
};

class ShellPageOpenSshTest : public WithOpenSsh<ShellPageSessionTest> {
  protected:
    void SetUp() override {
        WithOpenSsh::SetUp();
        if (IsSkipped())
            return;
        dispatcher->conn = ssh::Conn{"k", "127.0.0.1", OpenSshServer::kUser, OpenSshServer::kPassword, false};
        dispatcher->hostKeys.emplace(dir / "known_hosts");
    }

    TempDir dir;
};

TEST_F(ShellPageOpenSshTest, ThePseudoTerminalOpensAtTheSizeTheTerminalShows) {
    openPage(1180, 760);
    const json ready = dispatcher->sent("shell:ready").front();
    ASSERT_TRUE(spinUntil([&] { return page->session->connected; }, 10s));
    ASSERT_TRUE(waitForRow([](const std::string& row) { return row.find('$') != std::string::npos; }))
        << "no prompt";

    paste("'stty size\\n'");
    const std::regex answer(R"(^(\d+) (\d+)\s*$)");
    int ptyRows = 0;
    int ptyCols = 0;
    ASSERT_TRUE(spinUntil(
        [&] {
            std::smatch found;
            for (const auto& row : screenRows())
                if (std::regex_match(row, found, answer)) {
                    ptyRows = std::stoi(found[1]);
                    ptyCols = std::stoi(found[2]);
                    return true;
                }
            return false;
        },
        10s));

    // The terminal's own size: its rows on screen, and how many characters a long line puts on one.
    const std::string line(1000, 'x');
    page->enqueueShellOutput(std::span(reinterpret_cast<const std::uint8_t*>("\x1b[2J\x1b[H"), 7));
    page->enqueueShellOutput(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    ASSERT_TRUE(spinUntil([&] { return screenRows().at(1).starts_with("xx"); }, 10s));
    const auto rows = screenRows();
    const int shownCols = static_cast<int>(rows.at(0).size());
    const int shownRows = static_cast<int>(rows.size());

    EXPECT_EQ(ready, (json{{"cols", shownCols}, {"rows", shownRows}}));
    EXPECT_EQ(ptyCols, shownCols);
    EXPECT_EQ(ptyRows, shownRows);
    EXPECT_GT(shownCols, 100);
    EXPECT_EQ(dispatcher->sent("shell:ready").size(), 1u);
}

TEST_F(ShellPageSessionTest, ALargePasteReachesTheNativeSideWholeAndInOrder) {
    openPage(900, 560);
    // Over 6 MiB of UTF-8, every line numbered; the terminal sends a pasted line feed as a return.
    const int lines = 350000;
    std::string expected;
    for (int i = 0; i < lines; ++i)
        expected += "ligne " + std::to_string(i) + " \xc3\xa9\xe2\x82\xac\r";
    ASSERT_GT(expected.size(), 6u * 1024 * 1024);

    paste("Array.from({length: " + std::to_string(lines) + "}, (_, i) => `ligne ${i} é€\\n`).join('')");
    // A guard against a hang only: each piece waits for the one before to be taken, and with the
    // machine's load average at 80 this paste took 84 s.
    ASSERT_TRUE(spinUntil([&] { return dispatcher->input.size() >= expected.size(); }, 300s))
        << dispatcher->input.size() << " of " << expected.size() << " bytes arrived";
    // A later paste follows the first one whole: once its text is in, nothing more of the first
    // one can come.
    paste("'fin'");
    ASSERT_TRUE(spinUntil([&] { return dispatcher->input.size() >= expected.size() + 3; }, 60s));
    EXPECT_EQ(dispatcher->input.size(), expected.size() + 3);
    EXPECT_TRUE(dispatcher->input == expected + "fin") << "the bytes arrived out of order or changed";
    EXPECT_GT(dispatcher->inputMessages, 1u);
}

TEST_F(ShellPageSessionTest, EachPieceOfAPasteWaitsForTheMainLoopAndASecondPasteFollowsTheFirst) {
    openPage(900, 560);
    // 2 MiB, sent in pieces; a second paste starts while the first one is still going.
    const int lines = 130000;
    std::string first;
    for (int i = 0; i < lines; ++i)
        first += "premier " + std::to_string(i) + " \xc3\xa9\r";
    ASSERT_GT(first.size(), 2u * 1024 * 1024);
    const std::string second = std::string(100000, 'b') + "\r" + std::string(70000, 'c');

    paste("Array.from({length: " + std::to_string(lines) + "}, (_, i) => `premier ${i} é\\n`).join('')");
    ASSERT_TRUE(spinUntil([&] { return !dispatcher->input.empty(); }, 60s)) << "no piece arrived";
    paste("'b'.repeat(100000) + '\\n' + 'c'.repeat(70000)");
    const std::string expected = first + second;
    ASSERT_TRUE(spinUntil([&] { return dispatcher->input.size() >= expected.size(); }, 300s))
        << dispatcher->input.size() << " of " << expected.size() << " bytes arrived";
    EXPECT_TRUE(dispatcher->input == expected) << "the bytes arrived out of order or changed";
    // Pieces of at most 32 KiB: 64 or more for the first paste, 6 for the second.
    EXPECT_GE(dispatcher->inputMessages, 70u);
    EXPECT_EQ(dispatcher->piecesWithoutATurn, 0u) << "of " << dispatcher->inputMessages << " pieces";
}

// Flow control, end to end: output that the terminal has not written holds the server back.

// Output as the terminal has written it, checked in the page: a running FNV-1a hash and a count of
// the bytes between a byte 0x02 and a byte 0x03, taken in each write's callback, so in the order
// the terminal processed them.
const char* const kWrittenHook = R"(
    const write = Terminal.prototype.write;
    const seen = (window.vyrWritten = { state: 0, hash: 0x811c9dc5, count: 0 });
    Terminal.prototype.write = function (data, done) {
        return write.call(this, data, () => {
            let state = seen.state, hash = seen.hash, count = seen.count;
            for (let i = 0; i < data.length && state < 2; i++) {
                const b = data[i];
                if (state === 1) {
                    if (b === 3) {
                        state = 2;
                    } else {
                        hash = Math.imul(hash ^ b, 16777619);
                        count++;
                    }
                } else if (b === 2) {
                    state = 1;
                }
            }
            seen.state = state;
            seen.hash = hash;
            seen.count = count;
            if (done) done();
        });
    };
    return true;
)";

struct Written {
    int state = 0; // 0 before the start byte, 1 inside, 2 after the end byte
    std::uint32_t hash = 0;
    std::uint64_t count = 0;
};

std::pair<std::uint32_t, std::uint64_t> fnv1a(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    std::uint32_t hash = 0x811c9dc5;
    std::uint64_t count = 0;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            hash = (hash ^ static_cast<std::uint8_t>(buffer[static_cast<size_t>(i)])) * 16777619u;
        count += static_cast<std::uint64_t>(in.gcount());
    }
    return {hash, count};
}

// A process's command line; empty once the process has gone (reading it then fails with ESRCH).
std::string commandLineOf(const fs::path& process) {
    std::string command;
    try {
        command = files::readRegularFile(process / "cmdline");
    } catch (const files::FileError&) {
        return {};
    }
    std::replace(command.begin(), command.end(), '\0', ' ');
    return command;
}

// The processes of the sandbox whose command line starts with `prefix` (sshd and the shells run in
// the test's own PID namespace).
std::vector<pid_t> processesStartingWith(const std::string& prefix) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (commandLineOf(entry.path()).starts_with(prefix))
            found.push_back(std::stoi(name));
    }
    return found;
}

// How many bytes a process has written so far.
std::uint64_t bytesWrittenBy(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string field;
    std::uint64_t value = 0;
    while (in >> field >> value)
        if (field == "wchar:")
            return value;
    return 0;
}

// Whether a process is waiting inside write(2) now.
bool blockedInWrite(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return in >> number && number == SYS_write;
}

// A folder the test account can read, with a text file of `lines` numbered lines of 100 bytes.
class SharedFile {
  public:
    explicit SharedFile(int lines) {
        char pattern[] = "/tmp/vyr-flow-XXXXXX";
        folder = mkdtemp(pattern);
        ::chmod(folder.c_str(), 0755);
        path = folder / "lines.txt";
        const std::string command = "seq -f '%099.0f' 1 " + std::to_string(lines) + " > " + path.string();
        made = std::system(command.c_str()) == 0;
        ::chmod(path.c_str(), 0644);
    }
    ~SharedFile() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
    fs::path path;
    bool made = false;
};

// What output may pile up at the page, unacknowledged, at most. Past the high-water mark the page
// holds its session back; what still reaches it is what was in transit then, and what the I/O
// thread hands on before the pause reaches it. In transit is at most the room: the I/O thread
// reads nothing while it is full, takes only part of what libssh gives it when it is nearly full,
// and a chunk leaves it only once the session has handed it to the page (so the chunk that took
// the page past the mark is in it). The I/O thread runs the jobs posted to it between passes,
// hands output on once a pass and none while paused, so that is one pass more, within the room
// again (the main loop may have taken everything by then). The page counts output as it is
// queued, before it is cut into slices, so the slices add nothing.
constexpr size_t kInTransitAtMost = ssh::ShellChannel::kOutputInTransitAtMost;
constexpr size_t kHeldAtMost = web::ShellOutputFlow::kHighWater + 2 * kInTransitAtMost;

// What reading a dead connection to its end can let through once its channel is paused: what
// the server sent that was not handed on, or was still free to send. libssh 0.10 opens the
// channel window to 1,280,000 bytes; after the data callback it tops the window up only when the
// window left plus what libssh's buffer holds unread falls below half of that, so those two add
// up to at most 1,920,000 bytes. (After a read with ssh_channel_read_nonblocking it tops up when
// the window alone is below half, whatever the buffer holds: reads that leave output behind would
// grant the server a window more each time, with no bound.) The I/O thread therefore takes what
// the callback left in libssh's buffer in one read that empties it, where both rules agree, and
// reads the buffer again only once that output has been handed on. That output, at most the
// 1,920,000 bytes libssh held, comes on top of what libssh may hold or grant again meanwhile: at
// most 3,840,000 bytes. Wherever they wait (libssh's buffer, the socket's receive queue, which
// Linux may grow to many MiB, or the wire), a server cannot send more. What the I/O thread had
// read but not yet handed on when the pause reached it adds at most its room.
constexpr uint64_t kLibsshUnreadAtMost = 1'920'000;
constexpr uint64_t kUnreadAtMost = 2 * kLibsshUnreadAtMost + kInTransitAtMost;

// Every banner of one reconnection: one per attempt, then the outcome.
size_t bannersAtMost() {
    size_t size = std::max(ssh::successBanner().size(), ssh::failureBanner().size());
    for (std::int64_t attempt = 1; attempt <= ssh::kReconnectAttemptLimit; ++attempt)
        size += ssh::waitingBanner(ssh::kReconnectPauseStepSeconds * attempt, attempt).size();
    return size;
}

// A reconnection while the page is behind adds, beyond kHeldAtMost: the dead connection's remainder,
// what the new shell's I/O side read before its pause reached it (the main loop takes none of it
// before the shell is live, so within the new link's own room), and the banners.
size_t heldAcrossAReconnectionAtMost() {
    return kHeldAtMost + kUnreadAtMost + kInTransitAtMost + bannersAtMost();
}

class ShellPageFlowTest : public ShellPageOpenSshTest {
  protected:
    void startShell() {
        openPage(900, 560);
        ASSERT_TRUE(spinUntil([&] { return page->session && page->session->connected; }, 20s));
        ASSERT_TRUE(waitForRow([](const std::string& row) { return row.find('$') != std::string::npos; }))
            << "no prompt";
        ASSERT_EQ(evaluate(*page, kWrittenHook), json(true));
    }

    void type(const std::string& keys) {
        page->session->inputStream.yield(ssh::ShellSession::Input::keys(keys));
    }

    // After `delay`, the page's script runs nothing else for `duration`: its terminal writes and
    // acknowledges nothing, like a hung web process. (The evaluation's answer would wait for a
    // hang that began at once.) The page sends "test:hung" as the hang begins.
    void hangPage(std::chrono::milliseconds delay, std::chrono::milliseconds duration) {
        evaluate(*page, "setTimeout(() => { window.webkit.messageHandlers.vyrSend.postMessage({ch: "
                        "'test:hung', args: [0]}); const end = Date.now() + " +
                            std::to_string(duration.count()) + "; while (Date.now() < end) {} }, " +
                            std::to_string(delay.count()) + ");");
    }

    Written written() {
        const auto value =
            evaluate(*page, "return [vyrWritten.state, vyrWritten.hash >>> 0, vyrWritten.count];");
        if (!value)
            return {};
        return {(*value)[0].get<int>(), (*value)[1].get<std::uint32_t>(), (*value)[2].get<std::uint64_t>()};
    }

    // Spins until the terminal has written the end byte, noting the most output held meanwhile.
    bool waitForEnd(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard(limit);
        while (std::chrono::steady_clock::now() < deadline) {
            spinUntil(
                [&] {
                    mostHeld = std::max(mostHeld, page->shellOutputFlow.outstanding());
                    return false;
                },
                500ms);
            if (written().state == 2)
                return true;
        }
        return false;
    }

    size_t mostHeld = 0;
};

TEST_F(ShellPageFlowTest, A200MegabyteCatReachesTheTerminalWholeAndInOrder) {
    SharedFile file(2000000);
    ASSERT_TRUE(file.made);
    const auto [expectedHash, expectedCount] = fnv1a(file.path);
    ASSERT_EQ(expectedCount, 200000000u);
    startShell();
    const auto channel = page->session->writer;

    // A raw terminal passes the file's line feeds unchanged; the start and end bytes are typed as
    // escapes, so the echoed command line holds neither.
    type("stty raw -echo; printf '\\002'; cat " + file.path.string() + "; printf '\\003'; stty sane\r");
    ASSERT_TRUE(waitForEnd(600s)) << written().count << " bytes written";
    const Written seen = written();
    EXPECT_EQ(seen.count, expectedCount);
    EXPECT_EQ(seen.hash, expectedHash) << "the output arrived out of order or changed";

    // The channel was held back while the terminal lagged, and let go once it caught up.
    EXPECT_GT(channel->timesPaused(), 0u);
    EXPECT_TRUE(spinUntil([&] { return page->shellOutputFlow.outstanding() == 0; }, 10s));
    EXPECT_TRUE(spinUntil([&] { return !channel->readingPaused(); }, 5s));
    EXPECT_FALSE(page->session->readingPaused);
    EXPECT_LE(mostHeld, kHeldAtMost);
}

TEST_F(ShellPageFlowTest, AHungPageHoldsTheServerBackAndLosesNothing) {
    SharedFile file(300000);
    ASSERT_TRUE(file.made);
    const auto [expectedHash, expectedCount] = fnv1a(file.path);
    startShell();
    const auto channel = page->session->writer;

    // The page stays hung while the checks below run, however slow the machine.
    hangPage(500ms, hangGuard(5s));
    type("stty raw -echo; printf '\\002'; cat " + file.path.string() + "; printf '\\003'; stty sane\r");
    ASSERT_TRUE(spinUntil([&] { return !dispatcher->sent("test:hung").empty(); }, 10s));
    ASSERT_TRUE(spinUntil([&] { return channel->readingPaused(); }, 2s));
    std::vector<pid_t> cat;
    ASSERT_TRUE(spinUntil(
        [&] { return (cat = processesStartingWith("cat " + file.path.string())).size() == 1; }, 5s));
    // Once the window and the pseudo-terminal are full, the remote cat waits in write(2) and
    // writes nothing more. Seen waiting there, it is held back, not merely slow to be run.
    ASSERT_TRUE(spinUntilSteady([&] { return blockedInWrite(cat[0]); }, 700ms))
        << "the cat was never held back";
    const auto before = bytesWrittenBy(cat[0]);
    spinFor(500ms);
    EXPECT_TRUE(blockedInWrite(cat[0]));
    EXPECT_EQ(bytesWrittenBy(cat[0]), before);
    EXPECT_LT(before, expectedCount);
    EXPECT_TRUE(channel->readingPaused());
    EXPECT_LE(page->shellOutputFlow.outstanding(), kHeldAtMost);

    ASSERT_TRUE(waitForEnd(120s));
    const Written seen = written();
    EXPECT_EQ(seen.count, expectedCount);
    EXPECT_EQ(seen.hash, expectedHash);
    EXPECT_TRUE(spinUntil([&] { return !channel->readingPaused(); }, 10s));
    EXPECT_LE(mostHeld, kHeldAtMost);
}

const char* const kFlood = "yes 0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz\r";

TEST_F(ShellPageFlowTest, ASessionClosedWhilePausedLeavesNothingPausedOrHeld) {
    startShell();
    std::weak_ptr<ssh::ShellChannel> channel = page->session->writer;
    dispatcher->holdAcks = true;
    type(kFlood);
    ASSERT_TRUE(spinUntil([&] { return channel.lock()->readingPaused(); }, 10s));
    ASSERT_EQ(processesStartingWith("yes ").size(), 1u);

    page->session->close();
    // The channel and its connection are let go, and the server ends the shell.
    EXPECT_TRUE(spinUntil([&] { return channel.expired(); }, 5s));
    EXPECT_TRUE(spinUntil([&] { return processesStartingWith("yes ").empty(); }, 10s));
    // The page writes what it had and acknowledges it all.
    dispatcher->holdAcks = false;
    page->acknowledgeShellOutput(std::exchange(dispatcher->heldAcks, 0));
    EXPECT_TRUE(spinUntil([&] { return page->shellOutputFlow.outstanding() == 0; }, 30s));
    EXPECT_EQ(page->pendingSize(), 0u);
    EXPECT_FALSE(page->shellOutputFlow.heldBack());
}

TEST_F(ShellPageFlowTest, AReconnectionWhilePausedLeavesNothingPausedOrHeld) {
    dispatcher->timings.keepAlivePeriod = 300ms;
    dispatcher->timings.reconnectPauseStep = 50ms;
    startShell();
    auto first = page->session->writer;
    dispatcher->holdAcks = true;
    type(kFlood);
    ASSERT_TRUE(spinUntil([&] { return first->readingPaused(); }, 10s));
    const auto token = page->session->connId;
    // A paused channel reads nothing more until it sees its connection's end.
    const auto readWhilePaused = first->bytesRead();

    // The server side of the connection dies: its end gets through the pause, and the session
    // reconnects while the page is still behind.
    const auto sshd = processesStartingWith(std::string("sshd: ") + OpenSshServer::kUser + "@");
    ASSERT_EQ(sshd.size(), 1u);
    ::kill(sshd[0], SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return page->session->connected && page->session->connId != token; }, 30s));
    const auto second = page->session->writer;
    EXPECT_TRUE(spinUntil([&] { return second->readingPaused(); }, 5s))
        << "the new shell floods a page still behind";
    // The old channel's output ended before the session reconnected.
    EXPECT_LE(first->bytesRead() - readWhilePaused, kUnreadAtMost)
        << "reading the end of a dead connection let through more than the server could have sent";
    std::weak_ptr<ssh::ShellChannel> old = std::exchange(first, nullptr);
    EXPECT_TRUE(spinUntil([&] { return old.expired(); }, 5s));
    EXPECT_TRUE(spinUntil([&] { return processesStartingWith("yes ").empty(); }, 10s));
    // Nothing was acknowledged meanwhile: what the page holds now is the most it held.
    EXPECT_LE(page->shellOutputFlow.outstanding(), heldAcrossAReconnectionAtMost());

    // Once the page catches up, the new shell is read again.
    dispatcher->holdAcks = false;
    page->acknowledgeShellOutput(std::exchange(dispatcher->heldAcks, 0));
    EXPECT_TRUE(spinUntil([&] { return page->shellOutputFlow.outstanding() == 0; }, 60s));
    EXPECT_TRUE(spinUntil([&] { return !second->readingPaused(); }, 5s));
    // Typed before the new shell's prompt, the command is echoed ahead of it and its answer follows
    // the prompt: look for the answer anywhere in a row.
    type("echo fin-$((6*7))\r");
    EXPECT_TRUE(waitForRow([](const std::string& row) { return row.find("fin-42") != std::string::npos; }))
        << json(screenRows()).dump();
}

} // namespace
} // namespace vyr::testing
