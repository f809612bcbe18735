#include "tests/pages/PageHarness.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

namespace vyr::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const char kKeySep = '\x01';

std::string keyOf(const std::string& host, const std::string& user, bool root) {
    return host + kKeySep + user + kKeySep + (root ? "true" : "false");
}

json sampleList() {
    return json::array({
        {{"key", keyOf("prod.exemple.fr", "deploy", false)},
         {"host", "prod.exemple.fr"},
         {"username", "deploy"},
         {"useRoot", false},
         {"status", "online"}},
        {{"key", keyOf("192.168.1.20", "admin", true)},
         {"host", "192.168.1.20"},
         {"username", "admin"},
         {"useRoot", true},
         {"status", "offline"}},
        {{"key", keyOf("nas.maison.lan", "<b>marie</b>", false)},
         {"host", "nas.maison.lan"},
         {"username", "<b>marie</b>"},
         {"useRoot", false},
         {"status", "error"}},
    });
}

const char* const kRowTexts =
    "Array.from(document.querySelectorAll('#list .conn')).map(r => "
    "r.querySelector('.conn-title').textContent + ' | ' + r.querySelector('.state-label').textContent)";

class MainPageTest : public ::testing::Test {
  protected:
    PageHarness page{640, 174};

    void loadWith(const json& items) {
        page.answer("conn:load", items);
        page.answer("app:info", {{"version", "1.0.0"}});
        ASSERT_TRUE(page.load("index.html"));
        ASSERT_TRUE(page.waitForPost("vyr", "conn:load"));
        ASSERT_TRUE(page.waitFor("document.getElementById('loading').hidden"));
    }

    void TearDown() override { EXPECT_EQ(page.pageErrors(), json::array()); }
};

TEST_F(MainPageTest, ListsEachConnectionWithItsStateInFrenchAndFitsTheWindowToIt) {
    loadWith(sampleList());

    EXPECT_EQ(page.evaluate(kRowTexts),
              json::array({"deploy@prod.exemple.fr | En ligne", "admin@192.168.1.20 | Hors ligne",
                           "<b>marie</b>@nas.maison.lan | Erreur"}));
    // Stored names are shown as text, never read as markup.
    EXPECT_EQ(page.evaluate("document.querySelectorAll('#list b').length"), 0);
    EXPECT_EQ(page.evaluate("document.querySelectorAll('#list .badge').length"), 1);

    // The last "win:fit" asks for exactly the height of the content.
    const auto lastFit = [&] {
        json args;
        for (const auto& post : page.posts())
            if (post.ch == "win:fit")
                args = post.args;
        return args;
    };
    const auto contentHeight = [&] {
        return page.evaluate("Math.ceil(document.getElementById('app').getBoundingClientRect().height)");
    };
    EXPECT_TRUE(spinUntil([&] { return lastFit() == json::array({contentHeight()}); }))
        << lastFit() << " for " << contentHeight();
    EXPECT_GT(contentHeight().get<int>(), 174);
    EXPECT_TRUE(page.waitFor("document.documentElement.scrollHeight <= window.innerHeight"));

    page.emit("status:update", {{"key", keyOf("192.168.1.20", "admin", true)}, {"state", "online"}});
    page.emit("status:update", {{"key", "unknown"}, {"state", "error"}});
    EXPECT_EQ(page.evaluate(kRowTexts)[1], "admin@192.168.1.20 | En ligne");
    page.emit("status:update", {{"key", keyOf("192.168.1.20", "admin", true)}, {"state", "offline"}});
    EXPECT_EQ(page.evaluate("document.getElementById('version').textContent"), "version 1.0.0");
    page.screenshot("index");
}

TEST_F(MainPageTest, AnEmptyListSaysSoAndStillFits) {
    loadWith(json::array());
    EXPECT_TRUE(page.evaluate("document.getElementById('list').hidden"));
    EXPECT_FALSE(page.evaluate("document.getElementById('empty').hidden"));
    ASSERT_TRUE(page.waitForPost("vyrSend", "win:fit"));
    EXPECT_GE(page.posts().back().args[0].get<int>(), 120);
    page.screenshot("index-empty");
}

TEST_F(MainPageTest, AsksForTheListAgainOnlyAfterAChange) {
    struct Case {
        const char* name;
        const char* click; // script that clicks what the user would
        const char* request;
        json args;
        json answer;
        bool reloads;
    };
    const std::string first = "document.querySelector('#list .conn')";
    const std::string key = keyOf("prod.exemple.fr", "deploy", false);
    const std::vector<Case> cases = {
        {"add saved", "document.getElementById('add').click()", "conn:add", json::array(), true, true},
        {"add cancelled", "document.getElementById('add').click()", "conn:add", json::array(), false, false},
        {"edit saved", "(first.querySelector('.edit').click())", "conn:edit", {key}, true, true},
        {"edit cancelled", "(first.querySelector('.edit').click())", "conn:edit", {key}, false, false},
        {"remove",
         "(first.querySelector('.remove').click(), first.querySelector('.remove').click())",
         "conn:remove",
         {key},
         true,
         true},
        {"remove failed",
         "(first.querySelector('.remove').click(), first.querySelector('.remove').click())",
         "conn:remove",
         {key},
         false,
         false},
        {"import added",
         "document.getElementById('import').click()",
         "transfer:import",
         json::array(),
         {{"reload", true}},
         true},
        {"import added none",
         "document.getElementById('import').click()",
         "transfer:import",
         json::array(),
         {{"reload", false}},
         false},
        {"export",
         "document.getElementById('export').click()",
         "transfer:export",
         json::array(),
         {{"reload", false}},
         false},
        {"open", "(first.querySelector('.open').click())", "conn:open", {key}, true, false},
    };
    loadWith(sampleList());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page.answer(c.request, c.answer);
        const size_t before = page.posts().size();
        const size_t loads = page.countPosts("vyr", "conn:load");
        page.evaluate("((first) => { " + std::string(c.click) + "; return 0; })(" + first + ")");
        const auto post = page.waitForPost("vyr", c.request, before);
        ASSERT_TRUE(post);
        EXPECT_EQ(post->args, c.args);
        ASSERT_TRUE(page.settle());
        EXPECT_EQ(page.countPosts("vyr", "conn:load"), loads + (c.reloads ? 1 : 0));
        ASSERT_TRUE(page.waitFor("document.querySelectorAll('#list .conn').length === 3"));
    }
}

TEST_F(MainPageTest, RemovingNeedsASecondClick) {
    loadWith(sampleList());
    page.answer("conn:remove", true);
    page.evaluate("document.querySelector('#list .remove').click(), 0");
    EXPECT_EQ(page.evaluate("document.querySelector('#list .remove').textContent"), "Supprimer ?");
    ASSERT_TRUE(page.settle());
    EXPECT_EQ(page.countPosts("vyr", "conn:remove"), 0u);
    page.evaluate("document.querySelector('#list .remove').click(), 0");
    EXPECT_TRUE(page.waitForPost("vyr", "conn:remove"));
}

TEST_F(MainPageTest, TheTitleAreaStartsADragButItsButtonsDoNot) {
    loadWith(sampleList());
    const std::string press = "new MouseEvent('mousedown', {button: 0, bubbles: true})";
    page.evaluate("document.querySelector('.brand-name').dispatchEvent(" + press + "), 0");
    EXPECT_TRUE(page.waitForPost("vyrSend", "win:dragStart"));
    page.evaluate("document.getElementById('add').dispatchEvent(" + press + "), 0");
    page.evaluate("document.querySelector('#list .conn').dispatchEvent(" + press + "), 0");
    ASSERT_TRUE(page.settle());
    EXPECT_EQ(page.countPosts("vyrSend", "win:dragStart"), 1u);
}

} // namespace
} // namespace vyr::testing
