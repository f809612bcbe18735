// Shell windows opened from the real main page: against the real OpenSSH sshd end to end, and
// against the scriptable test server for the failures.

#include "app/ShellWindowGeometry.h"
#include "ssh/ShellSession.h"
#include "tests/app/AppHarness.h"
#include "tests/app/FakeKeyboard.h"
#include "tests/app/ListPages.h"
#include "tests/ssh/support/TestSshServer.h"
#include "tests/ssh/support/WithOpenSsh.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"
#include "tests/web/ScreenShot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vyr::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Established TCP connections whose local end is port 22: the server's side of each session.
int serverConnections() {
    // The kernel's table of IPv4 TCP sockets; its first line holds the column titles, so it is
    // read and dropped before counting starts.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // Ports stand in the table as four hex digits, so 22 reads 0016, and state 01 means
        // established. For a loopback session the client's own row has 0016 in the remote column
        // instead, so each session counts once; sshd's listening socket has another state and is
        // left out.
        if (local.ends_with(":0016") && state == "01")
            ++count;
    }
    return count;
}

bool isIconified(web::VyrWindow& window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window.gtkWindow()));
    // A window that is not realized yet has no GdkWindow and reads as not iconified.
    return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
}

// A new window is reparented into the desktop's frame, so it may pass through other places first.
bool settlesAt(const web::VyrWindow& window, double x, double y) {
    return spinUntilSteady([&] { return window.frame().x == x && window.frame().y == y; });
}

// The whole window as the screen shows it, frame included.
bool writeWindowShot(web::VyrWindow& window, const fs::path& file) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window.gtkWindow()));
    if (!surface)
        return false;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    return writeScreenArea(frame, file);
}

TEST(ShellWindowGeometry, CascadesFromTheTopLeftOfTheVisibleFrame) {
    const web::Rect screen{0, 0, 1920, 1055};
    // Each step adds 28 points to the first offset of 46, and the seventh window starts over: step
    // 5 gives 46 + 5 × 28 = 186, step 6 gives 46 again. The size stays 1180 × 885 because this
    // screen, less 40 points, still leaves 1880 × 1015.
    const double offsets[] = {46, 74, 102, 130, 158, 186, 46, 74};
    for (std::int64_t cascade = 0; cascade < 8; ++cascade) {
        SCOPED_TRACE(cascade);
        const double d = offsets[cascade];
        EXPECT_EQ(app::shellWindowFrame(screen, cascade), (web::Rect{d, d, 1180, 885}));
    }
    // Smaller and shifted screens: 40 points less than the visible frame, no lower bound.
    EXPECT_EQ(app::shellWindowFrame({100, 30, 1000, 700}, 1), (web::Rect{174, 104, 960, 660}));
    // The size is 300 - 40 by 200 - 40. With the offset of 46 the right edge lands at 306, past
    // the screen's 300: the offset is not reduced to make the window fit.
    EXPECT_EQ(app::shellWindowFrame({0, 0, 300, 200}, 0), (web::Rect{46, 46, 260, 160}));
    // Without a screen: 1440 × 900 at the origin.
    EXPECT_EQ(app::shellWindowFrame({0, 0, 1440, 900}, 0), (web::Rect{46, 46, 1180, 860}));
}

TEST(ShellWindowGeometry, TheVisibleFrameIsThePrimaryMonitorsWorkArea) {
    ensureGtk();
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // GDK returns null when no monitor is marked as primary; the first one then stands in.
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    ASSERT_NE(monitor, nullptr);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    EXPECT_EQ(app::mainScreenVisibleFrame(),
              (web::Rect{double(area.x), double(area.y), double(area.width), double(area.height)}));
}

class ShellWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(app.startAndShowMain()); }

    // Seeds the list and shows it.
    void list(const std::vector<store::ConnectionModel>& records) {
        seedConnections(*app.controller, records);
        ASSERT_TRUE(reloadMainPage(app));
    }

    // Blocks until the page gets its answer. Where an alert has to be dismissed before the answer
    // comes, the tests send the request themselves and keep its id.
    std::optional<json> open(const std::string& key) {
        web::WebPage& page = *app.controller->mainPage;
        return app.waitForAnswer(page, app.request(page, "conn:open", json::array({key})));
    }

    // Null when no window is registered under the key. The returned pointer shares ownership, so a
    // test can still inspect a page after the controller has dropped it from the map.
    std::shared_ptr<web::WebPage> shellOf(const std::string& key) {
        auto found = app.controller->shellPages.find(key);
        return found == app.controller->shellPages.end() ? nullptr : found->second;
    }

    AppHarness app;
};

TEST_F(ShellWindowsTest, KeysThatAreNotListedAnswerFalseSilently) {
    list({storedRecord("127.0.0.1", "alice", "pw")});
    web::WebPage& page = *app.controller->mainPage;
    // In turn: no argument, an empty key, a number in place of a string, and a key that differs
    // from the listed one only in the case of the user name.
    for (const json& args :
         {json::array(), json::array({""}), json::array({42}), json::array({keyOf("127.0.0.1", "ALICE")})}) {
        SCOPED_TRACE(args.dump());
        EXPECT_EQ(app.waitForAnswer(page, app.request(page, "conn:open", args)), json(false));
    }
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_TRUE(app.controller->shellPages.empty());
}

TEST_F(ShellWindowsTest, UseRootTestsAsRootAndTheTitleKeepsTheStoredName) {
    TestSshServerConfig config;
    // The server knows root alone while the record names alice, so a login under the stored name
    // would be refused.
    config.accounts = {{"root", "pw-root"}};
    TestSshServer server(config);
    list({storedRecord("127.0.0.1", "alice", "pw-root", true)});

    const auto key = keyOf("127.0.0.1", "alice", true);
    EXPECT_EQ(open(key), json(true));
    auto shell = shellOf(key);
    ASSERT_TRUE(shell);
    EXPECT_STREQ(gtk_window_get_title(shell->window().gtkWindow()), "alice@127.0.0.1");
    // The session connects on its own after the request was answered. Waiting for it makes the
    // names read below include the session's login as well as the test login.
    ASSERT_TRUE(spinUntil([&] { return shell->session && shell->session->connected; }));
    const auto users = server.userNames();
    // Without this check an empty list would let the loop below pass without comparing anything.
    EXPECT_FALSE(users.empty());
    for (const auto& user : users)
        EXPECT_EQ(user, "root");
}

TEST_F(ShellWindowsTest, AServerThatNeverAnswersGivesTheTimeOutAlertAndNoWindow) {
    TestSshServerConfig config;
    config.accounts = {{"alice", "pw"}};
    config.delayBeforeBanner = std::nullopt;
    TestSshServer server(config);
    list({storedRecord("127.0.0.1", "alice", "pw")});

    web::WebPage& page = *app.controller->mainPage;
    // Not sent through open(), which would wait for an answer that comes only after OK is pressed
    // on the alert.
    const int id = app.request(page, "conn:open", json::array({keyOf("127.0.0.1", "alice")}));
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text, "Impossible de se connecter en SSH :\nDélai de connexion dépassé.");
    EXPECT_FALSE(app.answered(page, id));
    alert->pressOk();
    EXPECT_EQ(app.waitForAnswer(page, id), json(false));
    EXPECT_TRUE(app.controller->shellPages.empty());
}

TEST_F(ShellWindowsTest, ASessionWhoseFirstConnectionFailsShowsTheAlertOverItsWindowThenClosesIt) {
    TestSshServerConfig config;
    config.accounts = {{"alice", "pw"}};
    TestSshServer server(config);
    list({storedRecord("127.0.0.1", "alice", "pw")});

    const auto key = keyOf("127.0.0.1", "alice");
    clickOpen(*app.controller->mainPage, 0);
    // The test login succeeded; the window's own session now finds the server gone.
    ASSERT_TRUE(spinUntil([&] { return shellOf(key) != nullptr; }));
    // This has to follow directly on the page's appearance in the map: stopping earlier would fail
    // the test login, and stopping later could let the window's own session connect.
    server.stopListening();
    auto shell = shellOf(key);

    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Erreur");
    EXPECT_EQ(alert->text,
              "Connexion SSH échouée : Connexion refusée par le serveur (le service SSH est-il démarré ?).");
    // The window exists by now, so the alert belongs to it; when the test login itself is refused,
    // the parent is the main page's window.
    EXPECT_EQ(alert->parent, shell->window().gtkWindow());
    EXPECT_TRUE(shell->window().isVisible());
    alert->pressOk();
    EXPECT_TRUE(spinUntil([&] { return !shell->window().isVisible(); }));
    EXPECT_FALSE(shellOf(key));
    // Closing takes the page out of shellPages and releases its session, but the page object
    // itself moves to the controller's retired list.
    EXPECT_FALSE(shell->session);
    EXPECT_NE(std::find(app.controller->retired.begin(), app.controller->retired.end(), shell),
              app.controller->retired.end());
}

class ShellWindowsOpenSshTest : public WithOpenSsh<ShellWindowsTest> {};

TEST_F(ShellWindowsOpenSshTest, OpensARealShellInACascadedWindowAndClosesItsSession) {
    list({storedRecord("127.0.0.1", OpenSshServer::kUser, OpenSshServer::kPassword)});
    const auto key = keyOf("127.0.0.1", OpenSshServer::kUser);
    const web::Rect visible = app::mainScreenVisibleFrame();

    clickOpen(*app.controller->mainPage, 0);
    ASSERT_TRUE(spinUntil([&] { return shellOf(key) && shellOf(key)->window().isVisible(); }));
    auto shell = shellOf(key);
    web::VyrWindow& window = shell->window();
    EXPECT_STREQ(gtk_window_get_title(window.gtkWindow()), "vyrtest@127.0.0.1");
    EXPECT_EQ(app.controller->shellCascade, 1);
    // Step 0 of the cascade, counted from the corner of the work area rather than of the screen.
    ASSERT_TRUE(settlesAt(window, visible.x + 46, visible.y + 46))
        << window.frame().x << ", " << window.frame().y;
    int width = 0;
    int height = 0;
    gtk_window_get_size(window.gtkWindow(), &width, &height);
    // The same rule as in the geometry test: on a work area of 1920 × 1055 this expects 1180 ×
    // 885, on one of 1000 × 700 it expects 960 × 660.
    EXPECT_EQ(width, std::min(visible.width - 40, 1180.0));
    EXPECT_EQ(height, std::min(visible.height - 40, 885.0));

    // The remote prompt, and typed text that runs there.
    ASSERT_TRUE(waitForTerminal(*shell, "\n$")) << terminalText(*shell);
    // Fake key events go to whichever window holds the keyboard focus, so typing has to wait until
    // this one is active.
    ASSERT_TRUE(spinUntil([&] { return gtk_window_is_active(window.gtkWindow()); }));
    // The typed line shows the formula, not its result, so vyr-42 at the start of a row can only
    // come from the remote shell having run the command.
    typeText("echo vyr-$((6*7))\r");
    EXPECT_TRUE(waitForTerminal(*shell, "\nvyr-42")) << terminalText(*shell);

    // A new window size reaches the remote terminal.
    gtk_window_resize(window.gtkWindow(), 700, 420);
    // GTK carries out the resize while the main loop runs, so this still reads the old column
    // count. Reading it after a spin could give the new count, and the wait below would never see
    // a change.
    const auto cols = shell->session->cols;
    ASSERT_TRUE(spinUntil([&] { return shell->session->cols != cols; })) << cols;
    const auto shownRows = [&] {
        return evaluate(*shell, "return document.querySelectorAll('.xterm-rows > div').length;");
    };
    // The rows are compared separately, since the page's drawn rows and the session's count need
    // not change at the same moment.
    EXPECT_TRUE(spinUntil([&] { return shownRows() == json(shell->session->rows); }))
        << shownRows().value_or(json()).dump() << " " << shell->session->rows;
    typeText("stty size\r");
    // stty prints the rows first, then the columns, as the remote terminal knows them.
    const std::string size =
        std::to_string(shell->session->rows) + " " + std::to_string(shell->session->cols);
    EXPECT_TRUE(waitForTerminal(*shell, "\n" + size)) << terminalText(*shell);

    typeText("clear; ls --color /\r");
    EXPECT_TRUE(waitForTerminal(*shell, "usr"));
    // The text is in the page before it is necessarily painted; the pause lets the screen catch up
    // before the shot.
    spinFor(500ms);
    const fs::path shot = testOutputFolder("app") / "shell-window.png";
    EXPECT_TRUE(writeWindowShot(window, shot)) << shot;

    // A second "Ouvrir" brings the same window forward, also from the dock.
    gtk_window_iconify(window.gtkWindow());
    // The request to iconify takes effect later. Without this wait the check after the click could
    // pass on a window that had not been iconified yet.
    ASSERT_TRUE(spinUntil([&] { return isIconified(window); }));
    clickOpen(*app.controller->mainPage, 0);
    EXPECT_TRUE(spinUntil([&] { return !isIconified(window) && gtk_window_is_active(window.gtkWindow()); }));
    EXPECT_EQ(shellOf(key), shell);
    // Bringing a window forward uses up no cascade step.
    EXPECT_EQ(app.controller->shellCascade, 1);

    // Closing the window ends its session; the next "Ouvrir" makes a new window, one step on.
    // The list's pollers connect now and then too: wait for a moment without them.
    ASSERT_TRUE(spinUntil([&] { return serverConnections() == 1; }));
    gtk_window_close(window.gtkWindow());
    // The local pointer keeps the old page alive, so the connection count falling to zero below
    // shows that closing the window ends the session, not the destruction of the page.
    EXPECT_TRUE(spinUntil([&] { return !shellOf(key); }));
    EXPECT_TRUE(spinUntil([&] { return serverConnections() == 0; }));
    clickOpen(*app.controller->mainPage, 0);
    ASSERT_TRUE(spinUntil([&] { return shellOf(key) && shellOf(key)->window().isVisible(); }));
    // Since the old page is still held here, a new one cannot reuse its address, and the
    // comparison is meaningful.
    EXPECT_NE(shellOf(key), shell);
    const web::VyrWindow& second = shellOf(key)->window();
    // Step 1 of the cascade: 46 + 28 = 74.
    EXPECT_TRUE(settlesAt(second, visible.x + 74, visible.y + 74))
        << second.frame().x << ", " << second.frame().y << " in " << visible.x << ", " << visible.y;
    EXPECT_TRUE(waitForTerminal(*shellOf(key), "\n$"));
}

TEST_F(ShellWindowsOpenSshTest, ARefusedPasswordGivesTheAlertAndNoWindow) {
    list({storedRecord("127.0.0.1", OpenSshServer::kUser, "not-the-password")});
    web::WebPage& page = *app.controller->mainPage;
    const int id = app.request(page, "conn:open", json::array({keyOf("127.0.0.1", OpenSshServer::kUser)}));
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Erreur");
    EXPECT_EQ(alert->text, "Impossible de se connecter en SSH :\nAuthentification refusée (identifiant ou "
                           "mot de passe incorrect).");
    EXPECT_EQ(alert->parent, page.window().gtkWindow());
    alert->pressOk();
    EXPECT_EQ(app.waitForAnswer(page, id), json(false));
    EXPECT_TRUE(app.controller->shellPages.empty());
    // A refused login leaves the cascade where it was, so the next window to open would still take
    // the first place.
    EXPECT_EQ(app.controller->shellCascade, 0);
}

} // namespace
} // namespace vyr::testing
