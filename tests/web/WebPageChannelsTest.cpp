/*
 * Loads a real page and talks over its two script channels, `vyr`, which answers with promises,
 * and `vyrSend`, which gives no answer, then compares what the script got back with what a
 * recording dispatcher saw. Requests can be checked as soon as evaluate returns, because the
 * script awaited them. Sends and window closing give the script nothing to await, so those tests
 * turn the main loop until the effect appears.
 */
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

namespace vyr::testing {
namespace {

using nlohmann::json;
using web::WebPage;

class WebPageChannelsTest : public ::testing::Test {
  protected:
    // GTK must be up before the page creates its widgets. A failed assertion here makes GoogleTest
    // skip the test body, so no test runs on an unloaded page.
    void SetUp() override {
        ensureGtk();
        dispatcher = std::make_shared<RecordingDispatcher>();
        page = WebPage::create({fixtureResources(), dispatcher}, WebPage::Kind::main(), false, "Essai", 640,
                               174);
        ASSERT_TRUE(loadAndWait(*page, "index.html"));
    }

    std::shared_ptr<RecordingDispatcher> dispatcher;
    std::shared_ptr<WebPage> page;
};

TEST_F(WebPageChannelsTest, RequestIsAnsweredOnceWithTheDispatchersValue) {
    auto answer = evaluate(*page, R"(
        let settled = 0;
        const value = await window.vyr.request("echo", [1, "deux", {"trois": true}]).then(v => { settled++; return v; });
        // Answers come back in the order they were given: a second answer to the first request
        // would have come before this one's.
        const later = await window.vyr.request("echo", ["fin"]);
        return {value, settled, later};)");
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["value"], json::parse(R"([1, "deux", {"trois": true}])"));
    EXPECT_EQ((*answer)["settled"], 1);
    EXPECT_EQ((*answer)["later"], json::array({"fin"}));
    ASSERT_EQ(dispatcher->requests.size(), 2u);
    EXPECT_EQ(dispatcher->requests[0].name, "echo");
    EXPECT_EQ(dispatcher->requests[1].args, json::array({"fin"}));
}

// Each post turns its own rejection into a string, so Promise.all waits for all nine results and
// keeps their order. The loop wraps an empty array 100 times, giving 101 levels; that post and the
// three-million-element one have the right shape, yet must stop before the dispatcher too.
TEST_F(WebPageChannelsTest, MalformedPostsAreAnsweredWithNoValueAndNeverRejected) {
    // Each post resolves to "undefined" (no value) or is reported as rejected.
    auto answer = evaluate(*page, R"(
        const post = body => window.webkit.messageHandlers.vyr.postMessage(body)
            .then(v => v === undefined ? "undefined" : JSON.stringify(v), e => "rejected: " + e);
        const cyclic = {ch: "echo"}; cyclic.args = [cyclic];
        let deep = []; for (let i = 0; i < 100; i++) deep = [deep];
        return await Promise.all([
            post({args: [1]}),
            post({ch: 42, args: [1]}),
            post("echo"),
            post(["echo"]),
            post(null),
            post(cyclic),
            post({ch: "echo", args: new Array(3000000).fill(123456)}),
            post({ch: "echo", args: deep}),
            post({ch: "nothing"}),
        ]);)");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, json(std::vector<std::string>(9, "undefined")));
    // Only the well-formed "nothing" reached the dispatcher.
    ASSERT_EQ(dispatcher->requests.size(), 1u);
    // A post without `args` still counts as well-formed.
    EXPECT_EQ(dispatcher->requests[0].name, "nothing");
}

TEST_F(WebPageChannelsTest, ArgumentsThatAreNotAnArrayBecomeEmpty) {
    auto answer = evaluate(
        *page, R"(return await window.webkit.messageHandlers.vyr.postMessage({ch: "echo", args: {a: 1}});)");
    // An empty optional never equals a json value, so a failed script is caught here without a
    // separate assertion.
    EXPECT_EQ(answer, json::array());
    ASSERT_EQ(dispatcher->requests.size(), 1u);
}

// Posted first, "slow" must finish last. It answers with a plain string, while "echo" answers with
// its argument list, hence `v[0]`.
TEST_F(WebPageChannelsTest, RequestsAreAnsweredWhenTheirOwnDispatcherReturns) {
    auto answer = evaluate(*page, R"(
        const order = [];
        await Promise.all([
            window.vyr.request("slow", []).then(v => order.push(v)),
            window.vyr.request("echo", ["vite"]).then(v => order.push(v[0])),
        ]);
        return order;)");
    EXPECT_EQ(answer, json::parse(R"(["vite", "slow"])"));
}

TEST_F(WebPageChannelsTest, SendReachesTheDispatcherInOrderAndMalformedSendsAreDropped) {
    evaluate(*page, R"(
        const h = window.webkit.messageHandlers.vyrSend;
        h.postMessage({ch: "win:fit", args: [300]});
        h.postMessage({args: [1]});
        h.postMessage({ch: ["win:fit"]});
        h.postMessage(7);
        h.postMessage({ch: "shell:input", args: "x"});
        h.postMessage({ch: "shell:input", args: [104, 105]});
        h.postMessage({ch: "mark"});)");
    // Sends arrive in order: once the last one is in, every malformed one before it has been
    // seen and dropped.
    ASSERT_TRUE(
        spinUntil([&] { return !dispatcher->sends.empty() && dispatcher->sends.back().name == "mark"; }));
    // Seven posts less three dropped ones (no `ch`, a `ch` that is an array, a bare number) leave
    // four. Arguments that are not an array do not drop a send: "x" arrives as an empty list.
    ASSERT_EQ(dispatcher->sends.size(), 4u);
    EXPECT_EQ(dispatcher->sends[0].name, "win:fit");
    EXPECT_EQ(dispatcher->sends[0].args, json::array({300}));
    EXPECT_EQ(dispatcher->sends[1].args, json::array());
    // The argument list itself stays an array even when it holds only byte-sized numbers; only a
    // list passed as one argument turns into bytes.
    EXPECT_EQ(dispatcher->sends[2].args, json::array({104, 105}));
}

TEST_F(WebPageChannelsTest, ByteListArgumentsArriveAsTheirBytesAndOthersAsPosted) {
    // 7919 is 239 modulo 256, so the pattern runs 0, 239, 222 and, as 239 is odd, any 256
    // consecutive entries cover each byte value once. Shifted or swapped bytes therefore show in
    // the comparison.
    evaluate(*page, R"(
        const paste = Array.from({length: 1 << 20}, (_, i) => (i * 7919) % 256);
        window.webkit.messageHandlers.vyrSend.postMessage({ch: "shell:input", args: [
            paste, [1, 256], [], [-0, 0.5], "x", [true], {list: [1, 2]}, [[3]], [7]]});)");
    ASSERT_TRUE(spinUntil([&] { return !dispatcher->sends.empty(); }));
    std::vector<std::uint8_t> paste(1 << 20);
    for (std::size_t i = 0; i < paste.size(); ++i)
        paste[i] = static_cast<std::uint8_t>((i * 7919) % 256);
    const json& args = dispatcher->sends[0].args;
    ASSERT_EQ(args.size(), 9u);
    ASSERT_TRUE(args[0].is_binary());
    // Casting to the base vector compares the bytes alone, without the container's subtype. The
    // plain boolean check also keeps a mismatch from printing a million elements.
    EXPECT_TRUE(static_cast<const std::vector<std::uint8_t>&>(args[0].get_binary()) == paste);
    // The remaining arguments mark the limits of the conversion: 256, a fraction, a boolean or a
    // nested list keeps its list an array, as does having no elements. Lists inside an object or
    // another list are left alone.
    EXPECT_EQ(args[1], json::array({1, 256}));
    EXPECT_EQ(args[2], json::array());
    EXPECT_EQ(args[3], json::array({0, 0.5}));
    EXPECT_EQ(args[4], "x");
    EXPECT_EQ(args[5], json::array({true}));
    EXPECT_EQ(args[6], json::parse(R"({"list": [1, 2]})"));
    EXPECT_EQ(args[7], json::parse("[[3]]"));
    EXPECT_EQ(args[8], json::binary({7}));
}

// The fixture still owns the page after detach, so the expired pointer checked at the end shows
// that detach cut the link, not that the page was destroyed.
TEST_F(WebPageChannelsTest, AfterDetachNothingReachesTheDispatcher) {
    page->detach();
    // A channel of the test's own, posted to last: a page's messages arrive in the order it
    // posts them, so once this one is in, the ones before it have been delivered or dropped.
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(page->webView());
    bool marked = false;
    const gulong markHandler =
        g_signal_connect(manager, "script-message-received::mark",
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer flag) {
                             *static_cast<bool*>(flag) = true;
                         }),
                         &marked);
    ASSERT_TRUE(webkit_user_content_manager_register_script_message_handler(manager, "mark"));
    auto answer = evaluate(*page, R"(
        const h = window.webkit.messageHandlers;
        const state = {vyr: typeof h.vyr, vyrSend: typeof h.vyrSend};
        try { h.vyrSend.postMessage({ch: "win:fit", args: [300]}); } catch (e) {}
        try { await h.vyr.postMessage({ch: "echo", args: [1]}); } catch (e) {}
        h.mark.postMessage(0);
        return state;)");
    EXPECT_TRUE(spinUntil([&] { return marked; }));
    g_signal_handler_disconnect(manager, markHandler);
    EXPECT_TRUE(dispatcher->requests.empty());
    EXPECT_TRUE(dispatcher->sends.empty());
    // The window no longer leads to the page, and its closing is not reported.
    EXPECT_TRUE(page->window().page.expired());
    page->window().close();
    EXPECT_TRUE(dispatcher->closedPages.empty());
}

TEST_F(WebPageChannelsTest, ClosingTheWindowReportsThePageOnce) {
    // As the window manager's close button does: a delete event, which hides and never destroys.
    gtk_window_close(page->window().gtkWindow());
    // gtk_window_close only queues the delete event, so the report comes on a later turn of the
    // loop. The direct close that follows must add no second report.
    ASSERT_TRUE(spinUntil([&] { return !dispatcher->closedPages.empty(); }));
    page->window().close();
    // A report put off to a later turn of the loop would have come by now.
    ASSERT_TRUE(spinPastPendingWork());
    ASSERT_EQ(dispatcher->closedPages.size(), 1u);
    EXPECT_EQ(dispatcher->closedPages[0], page.get());
    EXPECT_FALSE(page->window().isVisible());
}

} // namespace
} // namespace vyr::testing
