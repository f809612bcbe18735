// The list against a locked keyring: a keyring of the test's own (gnome-keyring on a bus of its
// own), whose default collection is locked before the program starts. The desktop's prompter
// shows its unlock prompt on the sandbox's display; the test answers it, or dismisses it, with
// real keys through XTest.

#include "store/KeychainCipher.h"
#include "store/Store.h"
#include "tests/app/AppHarness.h"
#include "tests/app/FakeKeyboard.h"
#include "tests/app/ListPages.h"
#include "tests/ssh/support/TestSshServer.h"
#include "tests/store/KeyringFixture.h"
#include "tests/support/ChildTest.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/LoopTicks.h"
#include "tests/support/TempDir.h"
#include "tests/web/PageHarness.h"
#include "tests/web/ScreenShot.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace vyr::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using store::ConnectionModel;

constexpr const char* kRole = "locked-keyring";
constexpr const char* kKeyringPassword = "child-keyring";
constexpr const char* kUnavailableText =
    "Le trousseau macOS (Keychain) est indisponible (code -25291) : impossible de chiffrer le mot de passe.";

// The fetch of the key used to give up after kKeyringTimeLimit; the user answers later than that.
constexpr auto kUserThinks = 8s;
static_assert(kUserThinks > store::kKeyringTimeLimit);

// A 100 ms timer on a loop that keeps turning fires about 80 times while the user thinks, on a
// loop held by the fetch not once; a tenth of that leaves room for a loaded machine.
constexpr auto kTick = 100ms;
constexpr int kTicksOfALiveLoop = 8;

// Generous guards for what waits on other processes: the prompter's start, and the probes (6.5 s
// each, at once) that follow the key.
constexpr auto kPromptShows = 60s;
constexpr auto kListAnswers = 60s;

Display* xDisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// The windows of the desktop's prompter that the window manager now shows. A window may go away
// between the listing and the look at it: the errors that this gives are ignored.
std::vector<Window> promptWindows() {
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    Display* display = xDisplay();
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> found;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 1024, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) != Success ||
        !data) {
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
        return found;
    }
    const auto* windows = reinterpret_cast<const Window*>(data);
    for (unsigned long i = 0; i < count; ++i) {
        XClassHint hint{};
        if (!XGetClassHint(display, windows[i], &hint))
            continue;
        if (std::string(hint.res_name ? hint.res_name : "") == "gcr-prompter")
            found.push_back(windows[i]);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XFree(data);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    return found;
}

// Where `window` lies on the screen.
GdkRectangle screenArea(Window window) {
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    Display* display = xDisplay();
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    return GdkRectangle{x, y, attributes.width, attributes.height};
}

// Keeps a picture of the prompt with the main window, so that what the user saw can be looked at.
void keepPictureOfPrompt(Window prompt, web::WebPage& mainPage, const std::string& name) {
    GdkRectangle area = screenArea(prompt);
    GdkRectangle main{};
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(mainPage.window().gtkWindow())), &main);
    gdk_rectangle_union(&area, &main, &area);
    constexpr int kMargin = 16;
    area = GdkRectangle{std::max(0, area.x - kMargin), std::max(0, area.y - kMargin),
                        area.width + 2 * kMargin, area.height + 2 * kMargin};
    EXPECT_TRUE(writeScreenArea(area, testOutputFolder("keyring-prompt") / (name + ".png")));
}

// Waits for the prompter to show its prompt, and gives its window.
std::optional<Window> waitForPrompt() {
    std::optional<Window> shown;
    spinUntil(
        [&] {
            const auto windows = promptWindows();
            if (!windows.empty())
                shown = windows.front();
            return shown.has_value();
        },
        kPromptShows);
    return shown;
}

// Waits until no prompt is shown: a prompt left up would wait there for an answer.
bool noPromptLeft() {
    return spinUntil([] { return promptWindows().empty(); });
}

// Runs the child test `name` with a keyring of its own, unlocked with kKeyringPassword, on a bus
// of its own whose prompter shows on the sandbox's display.
void runWithOwnKeyring(const std::string& name) {
    TempDir home;
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    const std::string script =
        std::string("printf %s ") + kKeyringPassword +
        " | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$@\"";
    const auto result = runChild("KeyringPromptChild." + name, kRole,
                                 {"timeout", "300", "dbus-run-session", "--", "sh", "-c", script, "sh"},
                                 {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                  "XDG_RUNTIME_DIR=" + (home / "runtime").string()});
    expectChildPassed(result);
}

// Where the key stands when the program starts with the keyring locked.
enum class KeyItem {
    stored,  // in the keyring, and the passwords sealed under it: the item is unlocked
    missing, // not yet made, and the passwords legacy plain text: the collection is unlocked
             // so that the key can be added, and the load seals them
};

// The user answers the prompt well after the old time limit, while a second load waits for the
// same answer: one prompt, and both loads give the states of the real passwords.
void unlockAndLoad(KeyItem keyItem) {
    TestSshServerConfig config;
    config.accounts = {{"alice", "pw-alice"}, {"bob", "pw-bob"}};
    TestSshServer server(std::move(config));
    AppHarness app;
    if (keyItem == KeyItem::stored) {
        // Sealed under the program's key, which this creates in the keyring while it is unlocked.
        seedBeforeStart(
            {storedRecord("127.0.0.1", "alice", "pw-alice"), storedRecord("127.0.0.1", "bob", "wrong")});
    } else {
        seedBeforeStart({ConnectionModel("127.0.0.1", "alice", "pw-alice", std::nullopt, false),
                         ConnectionModel("127.0.0.1", "bob", "wrong", std::nullopt, false)});
    }
    ASSERT_NO_FATAL_FAILURE(lockDefaultCollection());

    std::optional<std::chrono::steady_clock::time_point> promptShownAt;
    LoopTicks ticks(kTick, [&] { return promptShownAt && !promptWindows().empty(); });
    // The window shows before the list answers: the loop is free while the key is fetched.
    ASSERT_TRUE(app.startAndShowMain());
    const auto prompt = waitForPrompt();
    ASSERT_TRUE(prompt) << "the unlock prompt never showed";
    promptShownAt = std::chrono::steady_clock::now();
    web::WebPage& page = *app.controller->mainPage;

    // A second operation that needs the key while the prompt is up.
    const int second = app.request(page, "conn:load");
    size_t mostPrompts = 0;
    spinUntil(
        [&] {
            mostPrompts = std::max(mostPrompts, promptWindows().size());
            return std::chrono::steady_clock::now() - *promptShownAt >= kUserThinks;
        },
        kUserThinks + 5s);
    EXPECT_TRUE(app.controller->liveConns.empty()) << "the list answered before the user did";
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_EQ(mostPrompts, 1u);

    keepPictureOfPrompt(*prompt, page, keyItem == KeyItem::stored ? "key-item" : "collection");
    typeText(std::string(kKeyringPassword) + "\r");
    const json states = json::parse(R"([
        {"title": "alice@127.0.0.1", "state": "online"},
        {"title": "bob@127.0.0.1", "state": "error"}])");
    EXPECT_TRUE(spinUntil([&] { return shownRows(page) == states; }, kListAnswers)) << shownRows(page).dump();
    const auto answer = app.waitForAnswer(page, second);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 2u) << answer->dump();
    EXPECT_EQ((*answer)[0]["status"], "online");
    EXPECT_EQ((*answer)[1]["status"], "error");
    EXPECT_EQ(app.controller->liveConns.at(keyOf("127.0.0.1", "alice")).password, "pw-alice");
    EXPECT_GE(ticks.count(), kTicksOfALiveLoop);
    EXPECT_TRUE(noPromptLeft());
    EXPECT_TRUE(shownAlerts().empty());
    // Every password is sealed now, under the key that the keyring keeps.
    store::KeychainCipher nextRun("Vyr Corvenshale", "data-encryption-key");
    const auto records = app.controller->store->readModels();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].password);
    EXPECT_EQ(nextRun.decrypt(records[0].encrypted.value_or("")), "pw-alice");
}

} // namespace

TEST(KeyringPromptChild, TheUserUnlocksTheKeyItem) {
    if (!inChild(kRole))
        GTEST_SKIP() << "runs in a child process";
    unlockAndLoad(KeyItem::stored);
}

TEST(KeyringPrompt, TheUserUnlocksTheKeyItem) {
    runWithOwnKeyring("TheUserUnlocksTheKeyItem");
}

TEST(KeyringPromptChild, TheUserUnlocksTheCollectionForANewKey) {
    if (!inChild(kRole))
        GTEST_SKIP() << "runs in a child process";
    unlockAndLoad(KeyItem::missing);
}

TEST(KeyringPrompt, TheUserUnlocksTheCollectionForANewKey) {
    runWithOwnKeyring("TheUserUnlocksTheCollectionForANewKey");
}

// A load that must seal legacy passwords, and the user dismisses the prompt: the keyring's
// alert, and the data file as it was.
TEST(KeyringPromptChild, ADismissedPromptShowsTheKeyringAlertAndKeepsTheData) {
    if (!inChild(kRole))
        GTEST_SKIP() << "runs in a child process";
    AppHarness app;
    // The program's key exists: the keyring is only locked.
    store::KeychainCipher("Vyr Corvenshale", "data-encryption-key").key();
    const auto dataFile =
        seedBeforeStart({ConnectionModel("127.0.0.1", "alice", "ancien", std::nullopt, false),
                         ConnectionModel("127.0.0.1", "bob", "ancien", std::nullopt, false)});
    const auto before = contentOf(dataFile);
    ASSERT_NO_FATAL_FAILURE(lockDefaultCollection());

    ASSERT_TRUE(app.startAndShowMain());
    ASSERT_TRUE(waitForPrompt()) << "the unlock prompt never showed";
    EXPECT_TRUE(shownAlerts().empty());
    pressKey(XK_Escape);

    const auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Erreur");
    EXPECT_EQ(alert->text, std::string("Lecture des connexions impossible :\n") + kUnavailableText);
    EXPECT_EQ(contentOf(dataFile), before);
    EXPECT_TRUE(noPromptLeft());
    alert->pressOk();
    ASSERT_TRUE(spinUntil([&] {
        return evaluate(*app.controller->mainPage, "return document.getElementById('loading').hidden;")
                   .value_or(false) == true;
    }));
    EXPECT_EQ(shownRows(*app.controller->mainPage), json::array());
    EXPECT_EQ(contentOf(dataFile), before);
}

TEST(KeyringPrompt, ADismissedPromptShowsTheKeyringAlertAndKeepsTheData) {
    runWithOwnKeyring("ADismissedPromptShowsTheKeyringAlertAndKeepsTheData");
}

} // namespace vyr::testing
