#include "tests/pages/PageHarness.h"
#include "tests/support/LoopHarness.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace vyr::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string base64(const std::string& bytes) {
    GUnique<char> text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return text.get();
}

const char* const kScreenText =
    "Array.from(document.querySelectorAll('.xterm-rows > div')).map(r => r.textContent).join('\\n')";

class ShellPageTest : public ::testing::Test {
  protected:
    PageHarness page{1180, 760};

    void SetUp() override {
        page.answer("shell:init", {{"title", "deploy@prod.exemple.fr"}, {"status", "unknown"}});
        ASSERT_TRUE(page.load("shell.html"));
        ASSERT_TRUE(page.waitForPost("vyrSend", "shell:ready"));
        ASSERT_TRUE(
            page.waitFor("document.getElementById('title').textContent === 'deploy@prod.exemple.fr'"));
    }

    void TearDown() override { EXPECT_EQ(page.pageErrors(), json::array()); }

    void paste(const std::string& text) {
        page.evaluate("(() => { const data = new DataTransfer(); data.setData('text/plain', " +
                      json(text).dump() +
                      "); document.querySelector('.xterm-helper-textarea').dispatchEvent("
                      "new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true})); "
                      "return 0; })()");
    }
};

TEST_F(ShellPageTest, SaysReadyWithItsSizeBeforeAnythingElse) {
    const auto& posts = page.posts();
    size_t firstSend = 0;
    while (posts[firstSend].channel != "vyrSend")
        ++firstSend;
    ASSERT_EQ(posts[firstSend].ch, "shell:ready");
    const json size = posts[firstSend].args.at(0);
    // 1180 points wide in a 13-point monospace font: well over 100 columns and 30 rows.
    EXPECT_GT(size.at("cols").get<int>(), 100);
    EXPECT_GT(size.at("rows").get<int>(), 30);
    EXPECT_EQ(size.size(), 2u);
    EXPECT_EQ(page.countPosts("vyrSend", "shell:ready"), 1u);
    EXPECT_TRUE(page.waitForPost("vyr", "shell:init"));
    EXPECT_EQ(page.evaluate("document.querySelector('#connection .state-label').textContent"),
              "État inconnu");
}

// A page that has no room yet (a view still without its size) waits for it: its pseudo-terminal
// would be opened at the size of "shell:ready".
TEST(ShellPageWithoutRoom, SaysReadyOnlyWithTheSizeItsTerminalGets) {
    PageHarness page(1, 1);
    ASSERT_TRUE(page.load("shell.html"));
    ASSERT_TRUE(page.waitForPost("vyr", "shell:init"));
    ASSERT_TRUE(page.settle());
    EXPECT_EQ(page.countPosts("vyrSend", "shell:ready"), 0u);

    page.resize(900, 560);
    const auto ready = page.waitForPost("vyrSend", "shell:ready");
    ASSERT_TRUE(ready);
    // The terminal's own size: its rows on screen, and how many characters a long line puts on one.
    page.emit("shell:data", base64(std::string(1000, 'x')));
    ASSERT_TRUE(page.waitFor("document.querySelector('.xterm-rows > div:nth-child(2)').textContent !== ''"));
    ASSERT_TRUE(page.settle());
    const json shown =
        page.evaluate("({cols: document.querySelector('.xterm-rows > div').textContent.length, "
                      "rows: document.querySelectorAll('.xterm-rows > div').length})");
    EXPECT_EQ(ready->args, json::array({shown}));
    EXPECT_GT(shown.at("cols").get<int>(), 80);
    EXPECT_EQ(page.countPosts("vyrSend", "shell:ready"), 1u);
    EXPECT_EQ(page.countPosts("vyrSend", "shell:resize"), 0u);
    EXPECT_EQ(page.pageErrors(), json::array());
}

TEST_F(ShellPageTest, WritesTheDecodedBytesOfEachDataEvent) {
    // "é" and "€" are cut between two events: the terminal must join their bytes.
    const std::string output =
        "Bienvenue sur prod.exemple.fr\r\n\x1b[1;32mdeploy@prod\x1b[0m:\x1b[1;34m~\x1b[0m$ "
        "echo caf\xc3\xa9 \xe2\x82\xac\r\ncaf\xc3\xa9 \xe2\x82\xac\r\n";
    const size_t cut1 = output.find("\xc3\xa9") + 1;
    const size_t cut2 = output.find("\xe2\x82\xac") + 2;
    page.emit("shell:data", base64(output.substr(0, cut1)));
    page.emit("shell:data", base64(output.substr(cut1, cut2 - cut1)));
    page.emit("shell:data", base64(output.substr(cut2)));
    page.emit("shell:data", 42);    // not text: ignored
    page.emit("shell:data", "%%%"); // not Base64: ignored
    ASSERT_TRUE(page.waitFor(std::string(kScreenText) + ".includes('café €\\ncafé €')"));
    EXPECT_TRUE(page.waitFor(std::string(kScreenText) + ".startsWith('Bienvenue sur prod.exemple.fr')"));
}

TEST_F(ShellPageTest, SendsInputAsUtf8ByteValues) {
    paste("héllo €");
    const auto input = page.waitForPost("vyrSend", "shell:input");
    ASSERT_TRUE(input);
    EXPECT_EQ(input->args, json::array({json::array({104, 195, 169, 108, 108, 111, 32, 226, 130, 172})}));
}

TEST_F(ShellPageTest, ReportsNewSizesWhenTheWindowChanges) {
    const json first = page.waitForPost("vyrSend", "shell:ready")->args.at(0);
    ASSERT_TRUE(page.settle());
    const size_t before = page.posts().size();
    page.resize(700, 400);
    ASSERT_TRUE(page.waitFor("window.innerWidth === 700 && window.innerHeight === 400"));
    const auto resize = page.waitForPost("vyrSend", "shell:resize", before);
    ASSERT_TRUE(resize);
    ASSERT_TRUE(page.settle());
    json last;
    for (const auto& post : page.posts())
        if (post.ch == "shell:resize")
            last = post.args.at(0);
    EXPECT_LT(last.at("cols").get<int>(), first.at("cols").get<int>());
    EXPECT_LT(last.at("rows").get<int>(), first.at("rows").get<int>());
    EXPECT_GE(last.at("cols").get<int>(), 1);
    EXPECT_EQ(last.size(), 2u);
}

TEST_F(ShellPageTest, FollowsStateAndMaximizedEvents) {
    page.emit("status:update", {{"key", "k"}, {"state", "online"}});
    EXPECT_EQ(page.evaluate("document.querySelector('#connection .state-label').textContent"), "En ligne");
    page.emit("win:maximized", true);
    EXPECT_EQ(page.evaluate("document.getElementById('maximize').title"), "Restaurer");
    EXPECT_TRUE(page.evaluate("document.body.classList.contains('maximized')"));
    page.emit("win:maximized", false);
    EXPECT_EQ(page.evaluate("document.getElementById('maximize').title"), "Agrandir");

    page.answer("win:toggle-maximize", true);
    page.evaluate("(document.getElementById('maximize').click(), 0)");
    ASSERT_TRUE(page.waitForPost("vyr", "win:toggle-maximize"));
    EXPECT_TRUE(page.waitFor("document.getElementById('maximize').title === 'Restaurer'"));
}

TEST_F(ShellPageTest, CopiesTheSelectionToTheClipboard) {
    page.emit("shell:data", base64("uptime: 12 jours\r\n"));
    ASSERT_TRUE(page.waitFor(std::string(kScreenText) + ".includes('uptime')"));
    // A double click on the first word selects it.
    page.evaluate("(() => { const screen = document.querySelector('.xterm-screen').getBoundingClientRect();"
                  "const at = {clientX: screen.left + 12, clientY: screen.top + 6, bubbles: true, button: 0};"
                  "const target = document.querySelector('.xterm-screen');"
                  "for (const detail of [1, 2]) {"
                  "  target.dispatchEvent(new MouseEvent('mousedown', {...at, detail}));"
                  "  target.dispatchEvent(new MouseEvent('mouseup', {...at, detail})); }"
                  "return 0; })()");
    ASSERT_TRUE(page.waitFor("!document.getElementById('copy').disabled"));
    page.evaluate("(document.getElementById('copy').click(), 0)");
    const auto copy = page.waitForPost("vyrSend", "clipboard:write");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->args, json::array({"uptime:"}));
}

TEST_F(ShellPageTest, LooksLikeATerminalWindow) {
    page.emit("status:update", {{"key", "k"}, {"state", "online"}});
    const std::string session = "Linux prod 6.1.0-18-amd64 #1 SMP Debian 6.1.76-1 x86_64\r\n\r\n"
                                "Derni\xc3\xa8re connexion : jeu. 17 d\xc3\xa9"
                                "c. 08:12:44 2026 depuis 192.168.1.10\r\n"
                                "\x1b[1;32mdeploy@prod\x1b[0m:\x1b[1;34m~\x1b[0m$ ls -l --color\r\n"
                                "total 16\r\n"
                                "drwxr-xr-x 2 deploy deploy 4096 d\xc3\xa9"
                                "c. 17 07:58 \x1b[1;34mapplications\x1b[0m\r\n"
                                "-rwxr-xr-x 1 deploy deploy  220 d\xc3\xa9"
                                "c. 17 07:58 \x1b[1;32mdeployer.sh\x1b[0m\r\n"
                                "-rw-r--r-- 1 deploy deploy 3771 d\xc3\xa9"
                                "c. 17 07:58 notes.txt\r\n"
                                "lrwxrwxrwx 1 deploy deploy   18 d\xc3\xa9"
                                "c. 17 07:58 \x1b[1;36mlogs\x1b[0m -> /var/log/application\r\n"
                                "\x1b[1;32mdeploy@prod\x1b[0m:\x1b[1;34m~\x1b[0m$ ";
    page.emit("shell:data", base64(session));
    ASSERT_TRUE(page.waitFor(std::string(kScreenText) + ".includes('notes.txt')"));
    page.screenshot("shell");
}

} // namespace
} // namespace vyr::testing
