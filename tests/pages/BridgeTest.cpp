#include "tests/pages/PageHarness.h"

#include <gtest/gtest.h>

namespace vyr::testing {
namespace {

using nlohmann::json;

class BridgeTest : public ::testing::Test {
  protected:
    PageHarness page{420, 214};

    void SetUp() override { ASSERT_TRUE(page.load("passphrase.html")); }
};

TEST_F(BridgeTest, RequestsPostNameAndArgumentsAndResolveWithTheOneAnswer) {
    page.answer("app:info", {{"version", "1.0.0"}, {"list", {1, 2}}});
    page.evaluate(
        "(window.answers = [], vyr.request('app:info', 'a', 2, {b: true}).then(a => answers.push(a)),"
        "vyr.request('no:such').then(a => answers.push(a === undefined ? 'none' : a)), 0)");
    ASSERT_TRUE(page.waitFor("answers.length === 2"));
    EXPECT_EQ(page.evaluate("answers"), json::array({{{"version", "1.0.0"}, {"list", {1, 2}}}, "none"}));
    const auto post = page.waitForPost("vyr", "app:info");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->args, json::array({"a", 2, {{"b", true}}}));
}

TEST_F(BridgeTest, SendsPostOnTheSecondChannelWithoutAnswer) {
    EXPECT_EQ(page.evaluate("vyr.send('win:fit', 300)"), nullptr);
    const auto post = page.waitForPost("vyrSend", "win:fit");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->args, json::array({300}));
    page.evaluate("(vyr.send('win:close'), 0)");
    EXPECT_EQ(page.waitForPost("vyrSend", "win:close")->args, json::array());
}

TEST_F(BridgeTest, EventsReachEveryListenerOfTheirName) {
    page.evaluate("(window.seen = [],"
                  "vyr.on('status:update', () => { throw new Error('faulty listener'); }),"
                  "vyr.on('status:update', p => seen.push(p.state)),"
                  "window.stop = vyr.on('win:maximized', p => seen.push(p)), 0)");
    page.emit("status:update", {{"key", "k"}, {"state", "online"}});
    page.emit("win:maximized", true);
    page.emit("other", 1);
    page.evaluate("(stop(), 0)");
    page.emit("win:maximized", false);
    EXPECT_EQ(page.evaluate("seen"), json::array({"online", true}));
    // Page script cannot replace the entry point by accident.
    page.evaluate("(() => { try { window.__vyrEmit = null; } catch (e) {} return 0; })()");
    EXPECT_EQ(page.evaluate("typeof window.__vyrEmit"), "function");
}

} // namespace
} // namespace vyr::testing
