#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vyr::testing {
namespace {

using nlohmann::json;
using web::WebPage;

class WebPageLoadingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureGtk();
        dispatcher = std::make_shared<RecordingDispatcher>();
    }

    std::shared_ptr<WebPage> makePage(WebPage::Kind kind,
                                      std::shared_ptr<const web::Resources> resources = nullptr) {
        return WebPage::create({resources ? resources : fixtureResources(), dispatcher}, std::move(kind),
                               kind.value() == WebPage::Kind::Case::shell, "Essai", 640, 174);
    }

    std::string location(WebPage& page) {
        return evaluate(page, "return location.href;").value_or("").get<std::string>();
    }

    static std::string shownUri(WebPage& page) {
        const char* uri = webkit_web_view_get_uri(page.webView());
        return uri ? uri : "";
    }

    std::shared_ptr<RecordingDispatcher> dispatcher;
};

TEST_F(WebPageLoadingTest, PageAndItsAssetsComeThroughTheAppScheme) {
    auto page = makePage(WebPage::Kind::main());
    ASSERT_TRUE(loadAndWait(*page, "index.html"));
    auto state = evaluate(*page, R"(
        const fetched = async url => { try { return (await (await fetch(url)).text()).length > 0; } catch (e) { return "failed"; } };
        return {
            url: location.href,
            charset: document.characterSet,
            text: document.getElementById("text").textContent,
            background: getComputedStyle(document.body).backgroundColor,
            bridge: typeof window.vyr,
            asset: await fetched("/assets/style.css"),
            outside: await fetched("/renderer/%2e%2e/bridge.js"),
            top: await fetched("/bridge.js"),
        };)");
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["url"], "app://local/renderer/index.html");
    EXPECT_EQ((*state)["charset"], "UTF-8");
    EXPECT_EQ((*state)["text"], "Page d’essai");
    EXPECT_EQ((*state)["background"], "rgb(20, 20, 20)");
    EXPECT_EQ((*state)["bridge"], "object");
    EXPECT_EQ((*state)["asset"], true);
    EXPECT_EQ((*state)["outside"], "failed");
    EXPECT_EQ((*state)["top"], "failed");
}

TEST_F(WebPageLoadingTest, MainAndShellPagesAreShownAfterLoadingSheetsAreNot) {
    auto main = makePage(WebPage::Kind::main());
    auto shell = makePage(WebPage::Kind::shell("h\x01u\x01"
                                               "false"));
    auto sheet = makePage(WebPage::Kind::manage());
    EXPECT_FALSE(main->window().isVisible());
    ASSERT_TRUE(loadAndWait(*main, "index.html"));
    ASSERT_TRUE(loadAndWait(*shell, "index.html"));
    ASSERT_TRUE(loadAndWait(*sheet, "index.html"));
    EXPECT_TRUE(main->window().isVisible());
    EXPECT_TRUE(shell->window().isVisible());
    EXPECT_FALSE(sheet->window().isVisible());
}

TEST_F(WebPageLoadingTest, EveryFinishedNavigationCentresTheMainWindowAgain) {
    auto page = makePage(WebPage::Kind::main());
    ASSERT_TRUE(loadAndWait(*page, "index.html"));
    const auto visible = page->window().visibleFrame();
    ASSERT_TRUE(visible);
    auto centred = [&] {
        const web::Rect f = page->window().frame();
        return std::abs(f.x + f.width / 2 - (visible->x + visible->width / 2)) <= 1 &&
               std::abs(f.y + f.height / 2 - (visible->y + visible->height / 2)) <= 1;
    };
    ASSERT_TRUE(spinUntilSteady(centred));
    page->window().setFrameOrigin(10, 10);
    ASSERT_TRUE(spinUntilSteady([&] { return page->window().frame().x == 10; }));
    ASSERT_TRUE(loadAndWait(*page, "index.html"));
    EXPECT_TRUE(spinUntilSteady(centred));
}

TEST_F(WebPageLoadingTest, PageWhoseFileCannotBeServedIsNeverShown) {
    auto page = makePage(WebPage::Kind::main());
    ASSERT_TRUE(loadAndWait(*page, "missing.html"));
    // The page's own handler of the load's end ran before the harness's; anything it put off to a
    // later turn of the loop has run too.
    ASSERT_TRUE(spinPastPendingWork());
    EXPECT_FALSE(page->window().isVisible());
    // The same page is shown as soon as a file of it is served.
    ASSERT_TRUE(loadAndWait(*page, "index.html"));
    EXPECT_TRUE(page->window().isVisible());
}

TEST_F(WebPageLoadingTest, WithoutTheBridgePagesStillLoad) {
    TempDir temp;
    std::filesystem::create_directories(temp / "renderer");
    writeFile(temp / "renderer" / "index.html", "<!DOCTYPE html><p id='text'>sans pont</p>");
    auto page = makePage(WebPage::Kind::main(), std::make_shared<web::Resources>(temp.path()));
    ASSERT_TRUE(loadAndWait(*page, "index.html"));
    EXPECT_TRUE(page->window().isVisible());
    EXPECT_EQ(evaluate(*page, "return [typeof window.vyr, document.getElementById('text').textContent];"),
              json::parse(R"(["undefined", "sans pont"])"));
}

TEST_F(WebPageLoadingTest, NavigationLeavesThePrivateSchemeOnlyForAbout) {
    auto page = makePage(WebPage::Kind::main());
    ASSERT_TRUE(loadAndWait(*page, "links.html"));
    const std::string start = "app://local/renderer/links.html";
    // The addresses of the navigations put to the page's rule, in order.
    std::vector<std::string> asked;
    const guint decidePolicy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    const gulong hook = g_signal_add_emission_hook(
        decidePolicy, 0,
        +[](GSignalInvocationHint*, guint count, const GValue* values, gpointer data) -> gboolean {
            const auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[count - 1]));
            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                return TRUE;
            auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(decision);
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            static_cast<std::vector<std::string>*>(data)->push_back(uri ? uri : "");
            return TRUE;
        },
        &asked, nullptr);
    // Loads that the main frame starts.
    std::vector<std::string> started;
    const gulong loads = g_signal_connect(
        page->webView(), "load-changed",
        G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_STARTED)
                static_cast<std::vector<std::string>*>(data)->push_back(webkit_web_view_get_uri(view));
        }),
        &started);
    int round = 0;
    for (const char* script : {
             "document.getElementById('web').click();",
             "location.href = 'https://example.com/';",
             "location.href = 'http://127.0.0.1:1/';",
             "location.href = 'file:///etc/passwd';",
             "location.href = 'data:text/html,<p>x</p>';",
             "window.open('https://example.com/');",
         }) {
        SCOPED_TRACE(script);
        // Some of these the engine refuses itself and never puts to the rule. A frame that the
        // page adds afterwards is put to it once the navigation before it has been started or
        // refused, and its question comes after that one's, if any.
        const std::string mark = "app://local/renderer/index.html?repere=" + std::to_string(++round);
        evaluate(*page, std::string(script) +
                            " setTimeout(() => { const frame = document.createElement('iframe'); "
                            "frame.src = '" +
                            mark + "'; document.body.append(frame); });");
        ASSERT_TRUE(spinUntil([&] { return std::find(asked.begin(), asked.end(), mark) != asked.end(); }));
        // The rule's answers, given on a later turn of the loop, have gone to the web process
        // before the location is read back from it.
        ASSERT_TRUE(spinPastPendingWork());
        EXPECT_EQ(location(*page), start);
        EXPECT_EQ(shownUri(*page), start);
        EXPECT_EQ(started, std::vector<std::string>());
    }
    g_signal_handler_disconnect(page->webView(), loads);
    g_signal_remove_emission_hook(decidePolicy, hook);
    // A script call that is still running when its page goes away never answers: these
    // navigations start after the call has returned, and the view, not the page, tells where
    // it went.
    evaluate(*page, "setTimeout(() => document.getElementById('local').click());");
    EXPECT_TRUE(spinUntil([&] { return shownUri(*page) == "app://local/renderer/index.html"; }));
    evaluate(*page, "setTimeout(() => { location.href = 'about:blank'; });");
    EXPECT_TRUE(spinUntil([&] { return shownUri(*page) == "about:blank"; }));
}

TEST(WebPageNavigationRule, OnlyAppAndAboutCompareExactly) {
    const std::pair<const char*, bool> cases[] = {
        {"app://local/renderer/index.html", true},
        {"about:blank", true},
        {"APP://local/x", false},
        {"About:blank", false},
        {"https://x/", false},
        {"http://x/", false},
        {"file:///etc/passwd", false},
        {"javascript:1", false},
        {"data:text/html,x", false},
        {"blob:app://local/1", false},
        {"", false},
        {"app", false},
        {":app", false},
    };
    for (const auto& [uri, allowed] : cases)
        EXPECT_EQ(WebPage::allowsNavigation(uri), allowed) << uri;
}

TEST_F(WebPageLoadingTest, WindowStylesFollowTheKind) {
    auto main = makePage(WebPage::Kind::main());
    auto shell = makePage(WebPage::Kind::shell("k"));
    auto sheet = makePage(WebPage::Kind::passphrase());
    GtkWindow* m = main->window().gtkWindow();
    GtkWindow* s = shell->window().gtkWindow();
    GtkWindow* p = sheet->window().gtkWindow();
    EXPECT_FALSE(gtk_window_get_resizable(m));
    EXPECT_TRUE(gtk_window_get_resizable(s));
    EXPECT_FALSE(gtk_window_get_resizable(p));
    EXPECT_FALSE(gtk_window_get_decorated(p));
    // Decorated client-side, with a title bar that is never shown: the page's header is the title
    // area (the buttons over it are tested in WindowChromeTest).
    for (GtkWindow* titled : {m, s}) {
        ASSERT_NE(gtk_window_get_titlebar(titled), nullptr);
        EXPECT_TRUE(gtk_widget_get_no_show_all(gtk_window_get_titlebar(titled)));
    }
    // The title goes to the window manager only.
    EXPECT_STREQ(gtk_window_get_title(m), "Essai");
}

// A page lays out its first screen at the size its script sees while the window is still hidden.
TEST_F(WebPageLoadingTest, TheViewHasItsContentSizeBeforeTheWindowIsShown) {
    struct SizeCase {
        WebPage::Kind kind;
        bool resizable;
        int width;
        int height;
    };
    const SizeCase cases[] = {
        {WebPage::Kind::shell("k"), true, 1180, 760},
        {WebPage::Kind::main(), false, 640, 174},
        {WebPage::Kind::manage(), false, 800, 369},
        {WebPage::Kind::passphrase(), false, 420, 214},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.width);
        auto page = WebPage::create({fixtureResources(), dispatcher}, c.kind, c.resizable, "Essai", c.width,
                                    c.height);
        ASSERT_TRUE(loadAndWait(*page, "size.html"));
        EXPECT_EQ(evaluate(*page, "return window.sizeAtStart;"), json::array({c.width, c.height, "hidden"}));
    }
}

TEST_F(WebPageLoadingTest, EventsReachTheBridgeIntact) {
    auto page = makePage(WebPage::Kind::shell("k"));
    ASSERT_TRUE(loadAndWait(*page, "index.html"));
    page->emit("win:maximized", true);
    page->emit("status:update", json{{"key", "h\x01u\x01true"}, {"state", "online"}});
    page->emit("quote\"back\\slash\nline", json("é\u2028"));
    page->emit("invalid", json("\xff"));
    // Events reach the page in order: once this last one is in, the invalid one before it has
    // been dropped.
    page->emit("mark", 0);
    ASSERT_TRUE(spinUntil([&] { return receivedEvents(*page).size() >= 4; }));
    EXPECT_EQ(receivedEvents(*page), json::parse(R"([
        ["win:maximized", true],
        ["status:update", {"key": "h\u0001u\u0001true", "state": "online"}],
        ["quote\"back\\slash\nline", "é\u2028"],
        ["mark", 0]])"));
}

} // namespace
} // namespace vyr::testing
