#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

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
    spinFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(page->window().isVisible());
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
    for (const char* script : {
             "document.getElementById('web').click();",
             "location.href = 'https://example.com/';",
             "location.href = 'http://127.0.0.1:1/';",
             "location.href = 'file:///etc/passwd';",
             "location.href = 'data:text/html,<p>x</p>';",
             "window.open('https://example.com/');",
         }) {
        SCOPED_TRACE(script);
        evaluate(*page, script);
        spinFor(std::chrono::milliseconds(200));
        EXPECT_EQ(location(*page), start);
    }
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
    ASSERT_TRUE(spinUntil([&] { return receivedEvents(*page).size() >= 3; }));
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(receivedEvents(*page), json::parse(R"([
        ["win:maximized", true],
        ["status:update", {"key": "h\u0001u\u0001true", "state": "online"}],
        ["quote\"back\\slash\nline", "é\u2028"]])"));
}

} // namespace
} // namespace vyr::testing
