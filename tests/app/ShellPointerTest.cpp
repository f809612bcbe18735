// A real shell window against the OpenSSH sshd, clicked and typed into through XTest: where the
// keys go after a click, and the primary selection.

#include "tests/app/AppHarness.h"
#include "tests/app/FakeKeyboard.h"
#include "tests/app/ListPages.h"
#include "tests/ssh/support/WithOpenSsh.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"
#include "tests/web/FakeMouse.h"
#include "tests/web/PageHarness.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace vyr::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// What GTK holds in a selection; this process owns it when the page set it.
std::string selectionText(GdkAtom selection) {
    GUnique<char> text(gtk_clipboard_wait_for_text(gtk_clipboard_get(selection)));
    return text ? text.get() : "";
}

void setSelectionText(GdkAtom selection, const std::string& text) {
    gtk_clipboard_set_text(gtk_clipboard_get(selection), text.data(), static_cast<gint>(text.size()));
}

class ShellPointerBase : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app.startAndShowMain());
        seedConnections(*app.controller,
                        {storedRecord("127.0.0.1", OpenSshServer::kUser, OpenSshServer::kPassword)});
        ASSERT_TRUE(reloadMainPage(app));
        clickOpen(*app.controller->mainPage, 0);
        const auto key = keyOf("127.0.0.1", OpenSshServer::kUser);
        ASSERT_TRUE(spinUntil([&] {
            auto found = app.controller->shellPages.find(key);
            return found != app.controller->shellPages.end() && found->second->window().isVisible();
        }));
        shell = app.controller->shellPages.at(key);
        ASSERT_TRUE(waitForTerminal(*shell, "\n$")) << terminalText(*shell);
        ASSERT_TRUE(spinUntil([&] { return gtk_window_is_active(shell->window().gtkWindow()); }));
    }

    // Moves the pointer to the page's point that `script` gives as {x, y}, in the page's
    // coordinates.
    void pointAt(const std::string& script) {
        const auto point = evaluate(*shell, script);
        ASSERT_TRUE(point && point->is_object()) << script;
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(shell->webView())), &x, &y);
        mouse.moveTo(x + (*point)["x"].get<int>(), y + (*point)["y"].get<int>());
    }

    // A script giving a point on the word that starts the terminal's row beginning with `word`.
    static std::string wordOnRow(const std::string& word) {
        return "const screen = document.querySelector('.xterm-screen').getBoundingClientRect();"
               "const rows = Array.from(document.querySelectorAll('.xterm-rows > div'), r => r.textContent);"
               "const row = rows.findIndex(text => text.startsWith('" +
               word +
               "'));"
               "const height = screen.height / rows.length;"
               "return {x: Math.round(screen.left + 30), y: Math.round(screen.top + (row + 0.5) * height)};";
    }

    AppHarness app;
    std::shared_ptr<web::WebPage> shell;
    FakeMouse mouse;
};

class ShellPointerTest : public WithOpenSsh<ShellPointerBase> {};

TEST_F(ShellPointerTest, AClickAnywhereInTheWindowLeavesTheKeysGoingToTheTerminal) {
    struct Spot {
        const char* what;
        const char* point; // script giving the point, in the page
    };
    // The window's outermost 4 px are its resize edges: a press there starts the desktop's resize,
    // which takes the keyboard until the desktop has seen the button come up. The spots stay inside.
    const Spot spots[] = {
        {"left padding", "const r = document.getElementById('terminal').getBoundingClientRect();"
                         "return {x: Math.round(r.left + 7), y: Math.round(r.top + 80)};"},
        {"below the text", "const r = document.getElementById('terminal').getBoundingClientRect();"
                           "return {x: Math.round(r.left + 300), y: Math.round(r.bottom - 6)};"},
        {"right of the text", "const r = document.getElementById('terminal').getBoundingClientRect();"
                              "return {x: Math.round(r.right - 6), y: Math.round(r.top + 80)};"},
        {"header", "const t = document.getElementById('title').getBoundingClientRect();"
                   "return {x: Math.round(t.right + 40), y: Math.round(t.top + t.height / 2)};"},
        // Nothing is selected: the copy button is greyed and takes no click.
        {"greyed copy button",
         "const b = document.getElementById('copy'); if (!b.disabled) return null;"
         "const r = b.getBoundingClientRect();"
         "return {x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)};"},
    };
    int round = 0;
    for (const Spot& spot : spots) {
        SCOPED_TRACE(spot.what);
        pointAt(spot.point);
        mouse.click();
        const std::string word = "vyr-typed-" + std::to_string(++round);
        typeText("echo " + word + "\r");
        EXPECT_TRUE(waitForTerminal(*shell, "\n" + word)) << terminalText(*shell);
    }
}

TEST_F(ShellPointerTest, TheCopyButtonCopiesTheSelectionAndLeavesTheKeysGoingToTheTerminal) {
    typeText("echo vyr-copied\r");
    ASSERT_TRUE(waitForTerminal(*shell, "\nvyr-copied")) << terminalText(*shell);
    pointAt(wordOnRow("vyr-copied"));
    mouse.click();
    mouse.click();
    ASSERT_TRUE(spinUntil(
        [&] { return evaluate(*shell, "return document.getElementById('copy').disabled;") == json(false); }));

    pointAt("const r = document.getElementById('copy').getBoundingClientRect();"
            "return {x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)};");
    mouse.click();
    EXPECT_TRUE(spinUntil([] { return selectionText(GDK_SELECTION_CLIPBOARD) == "vyr-copied"; }))
        << selectionText(GDK_SELECTION_CLIPBOARD);
    typeText("echo vyr-after-copy\r");
    EXPECT_TRUE(waitForTerminal(*shell, "\nvyr-after-copy")) << terminalText(*shell);
}

TEST_F(ShellPointerTest, SelectedTextIsThePrimarySelectionAndAMiddleClickPastesIt) {
    typeText("echo vyr-selected\r");
    ASSERT_TRUE(waitForTerminal(*shell, "\nvyr-selected")) << terminalText(*shell);

    // A double click on the word that the command printed selects it.
    pointAt(wordOnRow("vyr-selected"));
    mouse.click();
    mouse.click();
    EXPECT_TRUE(spinUntil([] { return selectionText(GDK_SELECTION_PRIMARY) == "vyr-selected"; }))
        << selectionText(GDK_SELECTION_PRIMARY);

    // A middle click pastes the primary selection, never the clipboard, and the keys still go to
    // the terminal.
    setSelectionText(GDK_SELECTION_CLIPBOARD, "echo vyr-from-clipboard");
    setSelectionText(GDK_SELECTION_PRIMARY, "echo vyr-from-primary");
    mouse.click(2);
    ASSERT_TRUE(waitForTerminal(*shell, "$ echo vyr-from-primary")) << terminalText(*shell);
    typeText("\r");
    EXPECT_TRUE(waitForTerminal(*shell, "\nvyr-from-primary")) << terminalText(*shell);
    EXPECT_EQ(terminalText(*shell).find("vyr-from-clipboard"), std::string::npos) << terminalText(*shell);
}

TEST_F(ShellPointerTest, WhileAProgramTakesTheMouseShiftAndAMiddleClickPaste) {
    // cat -v shows what reaches it: a mouse report starts with "^[[M".
    typeText("printf '\\033[?1000h'; cat -v\r");
    ASSERT_TRUE(spinUntil([&] {
        return evaluate(
                   *shell,
                   "return document.querySelector('.xterm').classList.contains('enable-mouse-events');") ==
               json(true);
    }));
    setSelectionText(GDK_SELECTION_PRIMARY, "vyr-primary-text");
    pointAt("const r = document.querySelector('.xterm-screen').getBoundingClientRect();"
            "return {x: Math.round(r.left + 200), y: Math.round(r.top + 100)};");

    mouse.click(2);
    ASSERT_TRUE(waitForTerminal(*shell, "^[[M")) << terminalText(*shell);

    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    XTestFakeKeyEvent(display, shift, True, 0);
    mouse.click(2);
    XTestFakeKeyEvent(display, shift, False, 0);
    XFlush(display);
    ASSERT_TRUE(waitForTerminal(*shell, "vyr-primary-text")) << terminalText(*shell);
    // Pastes are answered in order: a paste of the first click would stand before this one.
    const std::string shown = terminalText(*shell);
    EXPECT_EQ(shown.find("vyr-primary-text"), shown.rfind("vyr-primary-text")) << shown;
}

TEST_F(ShellPointerTest, ALargePasteReachesTheShellWholeAndInOrderWithKeysTypedDuringIt) {
    // Lines of printable text: the terminal sends a pasted line feed as a return.
    std::string pasted;
    for (int i = 0; i < 190000; ++i)
        pasted += "ligne " + std::to_string(i) + " ~!@#$%^&*()_+{}|:<>?\n";
    ASSERT_GT(pasted.size(), 6u * 1024 * 1024);
    const std::string typed = "vyr";
    std::string expected = pasted + typed;
    std::replace(expected.begin(), expected.end(), '\n', '\r');

    // The remote account writes there, raw and without echo, exactly as many bytes as sent.
    TempDir folder("/tmp");
    ::chmod(folder.path().c_str(), 0777);
    const auto target = folder / "pasted";
    typeText("stty raw -echo; head -c " + std::to_string(expected.size()) + " > " + target.string() +
             "; stty sane\r");
    auto arrived = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(target, error);
        return error ? std::uintmax_t{0} : size;
    };
    ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(target); }, 60s)) << terminalText(*shell);

    pointAt("const r = document.querySelector('.xterm-screen').getBoundingClientRect();"
            "return {x: Math.round(r.left + 200), y: Math.round(r.top + 100)};");
    setSelectionText(GDK_SELECTION_PRIMARY, pasted);
    mouse.click(2);
    // Keys typed while the paste is on its way go after it.
    ASSERT_TRUE(spinUntil([&] { return arrived() > 0; }, 60s)) << "nothing of the paste arrived";
    typeText(typed);

    // The page sends about a megabyte a second on a quiet machine: five minutes leave room for a
    // machine some forty times slower before this counts as a hang.
    ASSERT_TRUE(spinUntil([&] { return arrived() >= expected.size(); }, std::chrono::minutes(5)))
        << arrived() << " of " << expected.size() << " bytes arrived";
    const std::string received = readFile(target);
    const auto differs = std::mismatch(received.begin(), received.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(differs.first - received.begin());
    EXPECT_TRUE(received == expected)
        << "first difference at byte " << at << " of " << received.size() << ": \"" << received.substr(at, 40)
        << "\" instead of \"" << expected.substr(at, 40) << "\"";
}

} // namespace
} // namespace vyr::testing
