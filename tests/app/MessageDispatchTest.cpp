/*
 * Runs the application inside the test process, sends named messages with JSON arguments from its
 * web pages, and checks what each one changes in the clipboard, the windows, the page's session or
 * a local SSH server. Every message goes through one helper that returns only once it has been
 * handled, so a check that nothing happened can follow at once. Effects that go on after the
 * handler, such as a window resize or bytes reaching the server, are awaited by spinning the loop.
 * The shell tests add a server and a page with connection details, and a session exists there only
 * after "shell:ready".
 */
#include "app/SheetContexts.h"
#include "ssh/ShellSession.h"
#include "tests/app/AppHarness.h"
#include "tests/app/LoopBarriers.h"
#include "tests/ssh/support/TestSshServer.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

namespace vyr::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Kind = web::WebPage::Kind;

// The literal is cut after each \x01 because a hex escape takes in every hex digit that follows:
// "\x01alice" would begin with the single character \x1a, and "\x01false" would swallow the "fa".
const std::string kKey = std::string("127.0.0.1\x01") + "alice\x01" + "false";

class MessageDispatch : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(app.startAndShowMain()); }

    // Sends, then waits until the message has been handled: a request from the page travels
    // behind it on the same connection, so its answer comes after the message's handler ran.
    void post(web::WebPage& page, const std::string& name, const json& args = json::array()) {
        app.send(page, name, args);
        ASSERT_TRUE(app.waitForAnswer(page, app.request(page, "app:info"))) << name;
    }

    // Gives nullopt when the clipboard offers no text and an empty string when it offers empty
    // text, so a test can tell the two apart. The GTK wait calls run the main loop until the
    // answer arrives.
    std::optional<std::string> clipboardText() {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!gtk_clipboard_wait_is_text_available(clipboard))
            return std::nullopt;
        // The string belongs to the caller and can be null if the text could not be fetched after
        // all; g_free accepts null.
        char* text = gtk_clipboard_wait_for_text(clipboard);
        std::string value = text ? text : "";
        g_free(text);
        return value;
    }

    AppHarness app;
};

TEST_F(MessageDispatch, ClipboardWriteTakesTextOnly) {
    auto& main = *app.controller->mainPage;
    post(main, "clipboard:write", json::array({"avant"}));
    EXPECT_EQ(clipboardText(), "avant");
    // No argument, a number and a nested array are each refused, and the earlier text must survive
    // each of them.
    for (const auto& args : {json::array(), json::array({42}), json::array({json::array({"x"})})}) {
        post(main, "clipboard:write", args);
        EXPECT_EQ(clipboardText(), "avant") << args;
    }
    post(main, "clipboard:write", json::array({"user@hôte — « ok »"}));
    EXPECT_EQ(clipboardText(), "user@hôte — « ok »");
    post(main, "clipboard:write", json::array({""}));
    // The "none" fallback makes this fail if writing an empty string left the clipboard without
    // text.
    EXPECT_EQ(clipboardText().value_or("none"), "");
}

TEST_F(MessageDispatch, WinFitTakesANumberOfAtLeast120OnTheMainPage) {
    auto& main = *app.controller->mainPage;
    const auto contentHeight = [&] {
        int width = 0;
        int height = 0;
        gtk_window_get_size(main.window().gtkWindow(), &width, &height);
        return height;
    };
    // The page fits the window to its content once it has laid it out; that fit comes first.
    ASSERT_TRUE(spinUntil([&] { return main.desiredHeight > 0 && contentHeight() == main.desiredHeight; }))
        << main.desiredHeight << " " << contentHeight();
    // Taken only after the page's own fit has ended; otherwise that fit could change the height
    // during the test and look like the effect of a refused message.
    const double before = main.window().frame().height;
    const double desiredBefore = main.desiredHeight;
    // A numeric string, a number below 120 and a missing argument are the three refused forms.
    post(main, "win:fit", json::array({"300"}));
    post(main, "win:fit", json::array({100}));
    post(main, "win:fit", json::array());
    // The page keeps the height it asked for as soon as a fit is taken, before the window moves.
    EXPECT_EQ(main.desiredHeight, desiredBefore);
    // A window moves later than its message is handled, so the loop has to settle before an
    // unchanged frame proves anything.
    ASSERT_TRUE(settleLoop());
    EXPECT_EQ(main.window().frame().height, before);
    post(main, "win:fit", json::array({300}));
    EXPECT_TRUE(spinUntil([&] { return contentHeight() == 300; })) << contentHeight();
}

TEST_F(MessageDispatch, UnknownNamesAndWrongCaseChangeNothing) {
    auto& main = *app.controller->mainPage;
    // Upper case, a trailing space and a bare prefix must not match "win:close". "shell:ready" is
    // a real name, but the main page must not start a session from it.
    for (const char* name : {"WIN:CLOSE", "win:close ", "win", "shell:ready", "nothing"})
        post(main, name, json::array({{{"cols", 80}, {"rows", 24}}}));
    EXPECT_EQ(app.terminations, 0);
    EXPECT_TRUE(main.window().isVisible());
    EXPECT_FALSE(main.session);
}

TEST_F(MessageDispatch, WinCloseQuitsFromTheMainPageAndClosesOnlyAShellWindow) {
    auto shell = app.openPage(Kind::shell(kKey), "index.html");
    // The page is registered here by hand, so that its removal from the map can be observed after
    // the close.
    app.controller->shellPages[kKey] = shell;
    ASSERT_TRUE(spinUntil([&] { return shell->window().isVisible(); }));

    post(*shell, "win:close");
    EXPECT_FALSE(shell->window().isVisible());
    EXPECT_EQ(app.controller->shellPages.count(kKey), 0u);
    // The closed page moves from the map to the retired list, which holds this one page and
    // nothing else.
    EXPECT_EQ(app.controller->retired, std::vector{shell});
    EXPECT_EQ(app.terminations, 0);
    EXPECT_TRUE(app.controller->mainPage->window().isVisible());

    // Comes last because closing from the main page asks the application to end; the harness
    // counts that request, so the test goes on.
    post(*app.controller->mainPage, "win:close");
    EXPECT_EQ(app.terminations, 1);
}

// These messages end the page's sheet; a page that is no sheet has none to end, whatever its kind.
TEST_F(MessageDispatch, PassphraseMessagesFromAPageThatIsNoSheetChangeNothing) {
    auto shell = app.openPage(Kind::shell(kKey), "index.html");
    app.controller->shellPages[kKey] = shell;
    ASSERT_TRUE(spinUntil([&] { return shell->window().isVisible(); }));
    // Covers both a main page and a shell page, with each of the two messages.
    for (auto* page : {app.controller->mainPage.get(), shell.get()})
        for (const char* name : {"passphrase:submit", "passphrase:cancel"}) {
            SCOPED_TRACE(name);
            post(*page, name, json::array({"une longue phrase"}));
        }
    EXPECT_EQ(app.terminations, 0);
    EXPECT_TRUE(app.controller->mainPage->window().isVisible());
    EXPECT_TRUE(shell->window().isVisible());
    EXPECT_EQ(app.controller->shellPages.count(kKey), 1u);
    EXPECT_TRUE(app.controller->retired.empty());
}

// Adds an SSH server that knows one account and a shell page whose connection matches it. No
// session is started here: each test sends "shell:ready" itself.
class ShellMessages : public MessageDispatch {
  protected:
    void SetUp() override {
        MessageDispatch::SetUp();
        TestSshServerConfig config;
        config.accounts = {{"alice", "secret"}};
        server.emplace(std::move(config));
        shell = app.openPage(Kind::shell(kKey), "index.html");
        shell->conn = std::make_shared<ssh::Conn>(ssh::Conn{kKey, "127.0.0.1", "alice", "secret", false});
    }
    void TearDown() override {
        // Runs even when a failed assertion ended the test early, and closes the session while the
        // server and the application still exist. The session is null in tests that never started
        // one.
        if (shell->session)
            shell->session->close();
    }

    bool shellRunning() {
        // The pointer is tested first because it stays null until "shell:ready" has been accepted.
        return spinUntil([&] { return shell->session && shell->session->connected; });
    }

    std::optional<TestSshServer> server;
    std::shared_ptr<web::WebPage> shell;
};

TEST_F(ShellMessages, ReadyStartsOneSessionWithTheGivenSizeOrTheDefault) {
    post(*shell, "shell:input", json::array({json::array({104, 105})}));
    post(*shell, "shell:resize", json::array({{{"cols", 100}, {"rows", 30}}}));
    post(*shell, "shell:ready", json::array({json::object()}));
    ASSERT_TRUE(shellRunning());
    auto first = shell->session;
    // A second "shell:ready" with another size must keep the same session object and cause no
    // second terminal request.
    post(*shell, "shell:ready", json::array({{{"cols", 132}, {"rows", 50}}}));
    EXPECT_EQ(shell->session, first);
    ASSERT_EQ(server->ptyRequests().size(), 1u);
    EXPECT_EQ(server->ptyRequests()[0].cols, 80);
    EXPECT_EQ(server->ptyRequests()[0].rows, 24);
    // What came before "shell:ready" was dropped.
    EXPECT_EQ(server->shellInput(), "");
    EXPECT_TRUE(server->windowChanges().empty());
}

TEST_F(ShellMessages, ReadyReadsIntegerSizesAndIgnoresOtherForms) {
    // An array in place of the size object starts nothing, not even a session of default size.
    post(*shell, "shell:ready", json::array({json::array({120, 40})}));
    EXPECT_FALSE(shell->session);
    // Each field is read on its own: 120.7 is cut to 120 columns, while the string "40" is ignored
    // and the rows fall back to 24.
    post(*shell, "shell:ready", json::array({{{"cols", 120.7}, {"rows", "40"}}}));
    ASSERT_TRUE(shellRunning());
    ASSERT_EQ(server->ptyRequests().size(), 1u);
    EXPECT_EQ(server->ptyRequests()[0].cols, 120);
    EXPECT_EQ(server->ptyRequests()[0].rows, 24);
}

TEST_F(ShellMessages, InputSendsTheLowByteOfEachNumberInOrder) {
    post(*shell, "shell:ready", json::array({{{"cols", 80}, {"rows", 24}}}));
    ASSERT_TRUE(shellRunning());
    post(*shell, "shell:input", json::array({json::array({104, 105})}));
    // An empty list, a list holding only a string and a bare string send no bytes; any stray byte
    // would break the exact comparison below.
    post(*shell, "shell:input", json::array({json::array()}));
    post(*shell, "shell:input", json::array({json::array({"x"})}));
    post(*shell, "shell:input", json::array({"hi"}));
    post(*shell, "shell:input", json::array({json::array({256, -1, "x", 65.9, true})}));
    // 256 gives 0x00, -1 gives 0xff, "x" is skipped, 65.9 is cut to 65 ('A') and true counts as 1.
    // Building the string from a character list keeps the zero byte, which a plain literal would
    // end at.
    const std::string expected{'h', 'i', '\0', '\xff', 'A', '\x01'};
    EXPECT_TRUE(spinUntil([&] { return server->shellInput() == expected; }))
        << json(server->shellInput()).dump();
}

TEST_F(ShellMessages, ResizeNeedsTwoPositiveNumbers) {
    post(*shell, "shell:ready", json::array({{{"cols", 80}, {"rows", 24}}}));
    ASSERT_TRUE(shellRunning());
    for (const json& size : {json{{"cols", 120}, {"rows", 0}}, json{{"cols", "120"}, {"rows", 40}},
                             json{{"cols", 120}}, json{{"rows", 40}}, json{{"cols", -5}, {"rows", 40}}})
        post(*shell, "shell:resize", json::array({size}));
    post(*shell, "shell:resize", json::array({{{"cols", 120.7}, {"rows", 40}}}));
    ASSERT_TRUE(spinUntil([&] { return !server->windowChanges().empty(); }));
    // A last good size marks the end: changes reach the server in order, so every refused one
    // would stand before it.
    post(*shell, "shell:resize", json::array({{{"cols", 90}, {"rows", 30}}}));
    ASSERT_TRUE(spinUntil([&] {
        const auto changes = server->windowChanges();
        return !changes.empty() && changes.back().cols == 90 && changes.back().rows == 30;
    }));
    const auto changes = server->windowChanges();
    // Only 120x40, cut from 120.7, and the closing 90x30 may have arrived.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].cols, 120);
    EXPECT_EQ(changes[0].rows, 40);
}

TEST_F(ShellMessages, AckCountsDownTheOutputHeldAndLetsTheShellBeReadAgain) {
    post(*shell, "shell:ready", json::array({{{"cols", 80}, {"rows", 24}}}));
    ASSERT_TRUE(shellRunning());
    // The session's flag changes at once, while the channel's own flag follows later, hence the
    // separate handle and the waits on it.
    const auto channel = shell->session->writer;
    const std::vector<std::uint8_t> output(web::ShellOutputFlow::kHighWater + 1000, 'x');
    shell->enqueueShellOutput(output);
    EXPECT_TRUE(shell->session->readingPaused);
    EXPECT_TRUE(spinUntil([&] { return channel->readingPaused(); }, 5s));

    // No argument, a numeric string, a negative number and a nested array must leave the count of
    // outstanding bytes as it was.
    for (const json& args :
         {json::array(), json::array({"2000000"}), json::array({-5}), json::array({json::array({2000000})})})
        post(*shell, "shell:ack", args);
    EXPECT_EQ(shell->shellOutputFlow.outstanding(), output.size());
    EXPECT_TRUE(channel->readingPaused());

    // Down to the low-water mark, counting a fraction as its integer part.
    post(*shell, "shell:ack", json::array({output.size() - web::ShellOutputFlow::kLowWater + 0.9}));
    // Of kHighWater + 1000 bytes, all but kLowWater are acknowledged. Rounding the extra 0.9 up
    // would leave one byte fewer. Reading resumes on reaching the mark, not only below it.
    EXPECT_EQ(shell->shellOutputFlow.outstanding(), web::ShellOutputFlow::kLowWater);
    EXPECT_FALSE(shell->session->readingPaused);
    EXPECT_TRUE(spinUntil([&] { return !channel->readingPaused(); }, 5s));
}

TEST_F(ShellMessages, ADetachedPageHoldsNoShellBack) {
    post(*shell, "shell:ready", json::array({{{"cols", 80}, {"rows", 24}}}));
    ASSERT_TRUE(shellRunning());
    const auto channel = shell->session->writer;
    // One byte above the high-water mark is enough to pause reading.
    shell->enqueueShellOutput(std::vector<std::uint8_t>(web::ShellOutputFlow::kHighWater + 1, 'x'));
    ASSERT_TRUE(spinUntil([&] { return channel->readingPaused(); }, 5s));
    // Nothing acknowledges output once the page is cut off.
    shell->detach();
    EXPECT_FALSE(shell->shellOutputFlow.heldBack());
    EXPECT_FALSE(shell->session->readingPaused);
    EXPECT_TRUE(spinUntil([&] { return !channel->readingPaused(); }, 5s));
}

TEST_F(ShellMessages, TheMainPageStartsNoSession) {
    // The server is up and the size is valid, so the absence of a session comes from the page that
    // sent the message.
    post(*app.controller->mainPage, "shell:ready", json::array({{{"cols", 80}, {"rows", 24}}}));
    EXPECT_FALSE(app.controller->mainPage->session);
    EXPECT_EQ(server->connectionsAccepted(), 0);
}

} // namespace
} // namespace vyr::testing
