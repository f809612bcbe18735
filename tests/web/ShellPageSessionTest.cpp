// The real shell page in a real page window, its input and sizes going through the real script
// channel; with a real shell session behind it against the OpenSSH sshd.

#include "ssh/HostKeyStore.h"
#include "ssh/ShellSession.h"
#include "tests/ssh/support/WithOpenSsh.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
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
        if (name == "shell:input") {
            ++inputMessages;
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
        auto session = ssh::ShellSession::create(*conn, *hostKeys);
        page->session = session;
        std::weak_ptr<WebPage> weak = page;
        session->onData = [weak](const std::string& bytes) {
            if (auto shown = weak.lock())
                shown->enqueueShellOutput(
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        };
        session->start(size["cols"].get<int>(), size["rows"].get<int>());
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
    std::string input;
    size_t inputMessages = 0;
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
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const auto& row : screenRows())
                if (row.find('$') != std::string::npos)
                    return true;
            return false;
        },
        10s))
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
    ASSERT_TRUE(spinUntil([&] { return dispatcher->input.size() >= expected.size(); }, 90s))
        << dispatcher->input.size() << " of " << expected.size() << " bytes arrived";
    spinFor(200ms);
    EXPECT_EQ(dispatcher->input.size(), expected.size());
    EXPECT_TRUE(dispatcher->input == expected) << "the bytes arrived out of order or changed";
    EXPECT_GT(dispatcher->inputMessages, 1u);
}

} // namespace
} // namespace vyr::testing
