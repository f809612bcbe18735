#include "tests/web/PageHarness.h"

#include "platform/glib/GRef.h"
#include "platform/tasks/Sleep.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace vyr::testing {

void ensureGtk() {
    static const bool initialised = gtk_init_check(nullptr, nullptr);
    ASSERT_TRUE(initialised) << "no display: the web tests run under Xvfb in the test sandbox";
}

std::filesystem::path fixturesFolder() {
    const char* source = std::getenv("VYR_SOURCE_DIR");
    const std::filesystem::path root = source && *source ? source : VYR_TEST_SOURCE_DIR;
    return root / "tests" / "web" / "fixtures";
}

std::shared_ptr<const web::Resources> fixtureResources() {
    return std::make_shared<web::Resources>(fixturesFolder());
}

tasks::Task<std::optional<nlohmann::json>>
RecordingDispatcher::handleRequest(std::string name, nlohmann::json args, std::shared_ptr<web::WebPage>) {
    requests.push_back({name, args});
    if (name == "echo")
        co_return args;
    if (name == "slow") {
        // Without a later request it answers after the hang guard, and the order shows it.
        const auto seen = requests.size();
        const auto deadline = std::chrono::steady_clock::now() + hangGuard(std::chrono::seconds(20));
        while (requests.size() == seen && std::chrono::steady_clock::now() < deadline)
            co_await tasks::sleepFor(std::chrono::milliseconds(10));
        co_return nlohmann::json("slow");
    }
    co_return std::nullopt;
}

void RecordingDispatcher::handleSend(const std::string& name, const nlohmann::json& args,
                                     const std::shared_ptr<web::WebPage>&) {
    sends.push_back({name, args});
}

void RecordingDispatcher::pageWillClose(const std::shared_ptr<web::WebPage>& page) {
    closedPages.push_back(page.get());
}

bool loadAndWait(web::WebPage& page, const std::string& fileName) {
    bool finished = false;
    const gulong id = g_signal_connect(page.webView(), "load-changed",
                                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                                           if (event == WEBKIT_LOAD_FINISHED)
                                               *static_cast<bool*>(flag) = true;
                                       }),
                                       &finished);
    page.load(fileName);
    spinUntil([&] { return finished; });
    g_signal_handler_disconnect(page.webView(), id);
    return finished;
}

std::optional<nlohmann::json> evaluate(web::WebPage& page, const std::string& script) {
    return evaluate(page.webView(), script);
}

std::optional<nlohmann::json> evaluate(WebKitWebView* view, const std::string& script) {
    struct Outcome {
        bool done = false;
        std::optional<nlohmann::json> value;
    };
    // Shared with the callback, which may come after a timed-out wait.
    auto outcome = std::make_shared<Outcome>();
    const std::string body = "return await (async () => { " + script + " })();";
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Outcome>> holder(static_cast<std::shared_ptr<Outcome>*>(data));
            Outcome* out = holder->get();
            out->done = true;
            GErrorOut error;
            auto value = adoptGRef(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, error.out()));
            if (!value || jsc_value_is_undefined(value.get()))
                return;
            GUnique<char> json(jsc_value_to_json(value.get(), 0));
            if (json)
                out->value = nlohmann::json::parse(json.get());
        },
        new std::shared_ptr<Outcome>(outcome));
    spinUntil([&] { return outcome->done; });
    return outcome->value;
}

bool spinPastPendingWork(std::chrono::milliseconds delay) {
    // Shared with the timer, which may still run after a timed-out wait.
    auto fired = std::make_shared<bool>(false);
    g_timeout_add_full(
        G_PRIORITY_LOW, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            *static_cast<std::shared_ptr<bool>*>(data)->get() = true;
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<bool>(fired),
        [](gpointer data) { delete static_cast<std::shared_ptr<bool>*>(data); });
    return spinUntil([&] { return *fired; });
}

nlohmann::json receivedEvents(web::WebPage& page) {
    return evaluate(page, "return window.vyrEvents;").value_or(nlohmann::json::array());
}

} // namespace vyr::testing
