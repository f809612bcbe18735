#include "tests/pages/PageHarness.h"

#include "tests/pages/TestAppScheme.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vyr::testing {

struct PageHarness::State {
    std::map<std::string, nlohmann::json> answers;
    std::map<std::string, std::vector<std::pair<GRef<JSCContext>, WebKitScriptMessageReply*>>> held;
    std::vector<PagePost> posts;
    GtkWidget* window = nullptr;
    bool loaded = false;
    bool failed = false;
};

namespace {

using namespace std::chrono_literals;

const char* const kErrorCollector = R"(
    window.__pageErrors = [];
    addEventListener("error", (e) => window.__pageErrors.push(String(e.message)));
    addEventListener("unhandledrejection", (e) => window.__pageErrors.push(String(e.reason)));
)";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

nlohmann::json toJson(JSCValue* value) {
    if (jsc_value_is_undefined(value))
        return nullptr;
    GUnique<char> text(jsc_value_to_json(value, 0));
    return text ? nlohmann::json::parse(text.get(), nullptr, false) : nlohmann::json();
}

PagePost record(PageHarness::State* state, const char* channel, JSCValue* body) {
    PagePost post{channel, "", nlohmann::json::array()};
    const auto json = toJson(body);
    if (json.is_object() && json.contains("ch") && json["ch"].is_string())
        post.ch = json["ch"];
    if (json.is_object() && json.contains("args"))
        post.args = json["args"];
    state->posts.push_back(post);
    return post;
}

gboolean onRequest(WebKitUserContentManager*, JSCValue* body, WebKitScriptMessageReply* reply,
                   gpointer data) {
    auto* state = static_cast<PageHarness::State*>(data);
    const auto post = record(state, "vyr", body);
    JSCContext* context = jsc_value_get_context(body);
    if (auto held = state->held.find(post.ch); held != state->held.end()) {
        held->second.emplace_back(GRef<JSCContext>(context), webkit_script_message_reply_ref(reply));
        return TRUE;
    }
    const auto found = state->answers.find(post.ch);
    auto value = adoptGRef(found == state->answers.end()
                               ? jsc_value_new_undefined(context)
                               : jsc_value_new_from_json(context, found->second.dump().c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    return TRUE;
}

void onSend(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* state = static_cast<PageHarness::State*>(data);
    const auto post = record(state, "vyrSend", webkit_javascript_result_get_js_value(result));
    // The main window grows with its content, as the native side does on "win:fit".
    if (post.ch == "win:fit" && post.args.size() == 1 && post.args[0].is_number()) {
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(state->window), &width, &height);
        gtk_window_resize(GTK_WINDOW(state->window), width, post.args[0].get<int>());
    }
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED)
        static_cast<PageHarness::State*>(data)->loaded = true;
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    ADD_FAILURE() << "loading " << uri << " failed: " << error->message;
    static_cast<PageHarness::State*>(data)->failed = true;
    return FALSE;
}

} // namespace

PageHarness::PageHarness(int width, int height) : state(std::make_shared<State>()) {
    static const bool gtkReady = gtk_init_check(nullptr, nullptr);
    EXPECT_TRUE(gtkReady) << "no display";

    const std::string resources = VYR_TEST_RESOURCES_DIR;
    auto context = adoptGRef(webkit_web_context_new_ephemeral());
    registerTestAppScheme(context.get(), resources);

    auto manager = adoptGRef(webkit_user_content_manager_new());
    for (const std::string& source : {std::string(kErrorCollector), readText(resources + "/bridge.js")}) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager.get(), script);
        webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), "vyr", nullptr);
    webkit_user_content_manager_register_script_message_handler(manager.get(), "vyrSend");
    g_signal_connect(manager.get(), "script-message-with-reply-received::vyr", G_CALLBACK(onRequest),
                     state.get());
    g_signal_connect(manager.get(), "script-message-received::vyrSend", G_CALLBACK(onSend), state.get());

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                        "user-content-manager", manager.get(), nullptr));
    GdkRGBA background{20 / 255.0, 20 / 255.0, 20 / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), state.get());
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), state.get());

    window = refSinkGRef(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    state->window = window.get();
    gtk_window_set_default_size(GTK_WINDOW(window.get()), width, height);
    gtk_container_add(GTK_CONTAINER(window.get()), GTK_WIDGET(view));
    gtk_widget_show_all(window.get());
}

PageHarness::~PageHarness() {
    for (auto& [ch, replies] : state->held)
        for (auto& [context, reply] : replies)
            webkit_script_message_reply_unref(reply);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    g_signal_handlers_disconnect_by_data(manager, state.get());
    g_signal_handlers_disconnect_by_data(view, state.get());
    gtk_widget_destroy(window.get());
}

void PageHarness::answer(const std::string& ch, nlohmann::json value) {
    state->answers[ch] = std::move(value);
}

void PageHarness::hold(const std::string& ch) {
    state->held[ch];
}

void PageHarness::answerHeld(const std::string& ch, const nlohmann::json& value) {
    auto found = state->held.find(ch);
    if (found == state->held.end())
        return;
    for (auto& [context, reply] : found->second) {
        auto answer = adoptGRef(jsc_value_new_from_json(context.get(), value.dump().c_str()));
        webkit_script_message_reply_return_value(reply, answer.get());
        webkit_script_message_reply_unref(reply);
    }
    state->held.erase(found);
}

bool PageHarness::load(const std::string& fileName) {
    state->loaded = false;
    webkit_web_view_load_uri(view, ("app://local/renderer/" + fileName).c_str());
    return spinUntil([&] { return state->loaded || state->failed; }) && state->loaded;
}

nlohmann::json PageHarness::evaluate(const std::string& expression) {
    struct Result {
        bool done = false;
        std::string json;
        std::string error;
    };
    auto result = std::make_shared<Result>();
    const std::string script = "JSON.stringify({v: (" + expression + ")})";
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            std::unique_ptr<std::shared_ptr<Result>> holder(static_cast<std::shared_ptr<Result>*>(data));
            Result& out = **holder;
            GErrorOut error;
            auto value = adoptGRef(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, error.out()));
            if (value) {
                GUnique<char> text(jsc_value_to_string(value.get()));
                out.json = text ? text.get() : "";
            } else {
                out.error = error.message();
            }
            out.done = true;
        },
        new std::shared_ptr<Result>(result));
    if (!spinUntil([&] { return result->done; }, 10s) || !result->error.empty()) {
        ADD_FAILURE() << "evaluating " << expression << " failed: " << result->error;
        return nullptr;
    }
    const auto parsed = nlohmann::json::parse(result->json, nullptr, false);
    return parsed.is_object() && parsed.contains("v") ? parsed["v"] : nlohmann::json();
}

bool PageHarness::waitFor(const std::string& expression) {
    return spinUntil([&] { return evaluate("!!(" + expression + ")") == true; }, 10s);
}

bool PageHarness::settle() {
    const size_t from = state->posts.size();
    // Three frames: a resize observer hears of a size change in the first, and the work it puts
    // off to the next frame runs in the second. Answers come back in the order they were given,
    // so once the first mark's has, every earlier one has been acted on; posts arrive in the
    // order they are made, so the marks posted then come after everything that this set going.
    evaluate(R"((window.__vyrSettled = false, requestAnimationFrame(() => requestAnimationFrame(() =>
        requestAnimationFrame(() => {
            const h = window.webkit.messageHandlers;
            h.vyr.postMessage({ch: "test:mark"}).then(() => {
                h.vyrSend.postMessage({ch: "test:mark"});
                return h.vyr.postMessage({ch: "test:mark"});
            }).then(() => { window.__vyrSettled = true; });
        }))), 0))");
    return waitFor("window.__vyrSettled === true") && waitForPost("vyrSend", "test:mark", from) &&
           countPosts("vyr", "test:mark") >= 2;
}

void PageHarness::emit(const std::string& name, const nlohmann::json& payload) {
    evaluate("window.__vyrEmit&&window.__vyrEmit(" + nlohmann::json(name).dump() + "," + payload.dump() +
             "), 0");
}

std::optional<PagePost> PageHarness::waitForPost(const std::string& channel, const std::string& ch,
                                                 size_t from) {
    std::optional<PagePost> found;
    spinUntil(
        [&] {
            for (size_t i = from; i < state->posts.size() && !found; ++i) {
                if (state->posts[i].channel == channel && state->posts[i].ch == ch)
                    found = state->posts[i];
            }
            return found.has_value();
        },
        10s);
    return found;
}

size_t PageHarness::countPosts(const std::string& channel, const std::string& ch) const {
    size_t count = 0;
    for (const auto& post : state->posts)
        count += post.channel == channel && post.ch == ch ? 1 : 0;
    return count;
}

const std::vector<PagePost>& PageHarness::posts() const {
    return state->posts;
}

void PageHarness::resize(int width, int height) {
    gtk_window_resize(GTK_WINDOW(window.get()), width, height);
}

void PageHarness::screenshot(const std::string& name) {
    spinFor(300ms); // let transitions and the last layout settle
    struct Shot {
        bool done = false;
        cairo_surface_t* surface = nullptr;
    };
    auto shot = std::make_shared<Shot>();
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            std::unique_ptr<std::shared_ptr<Shot>> holder(static_cast<std::shared_ptr<Shot>*>(data));
            (*holder)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), async, nullptr);
            (*holder)->done = true;
        },
        new std::shared_ptr<Shot>(shot));
    ASSERT_TRUE(spinUntil([&] { return shot->done; }, 10s));
    ASSERT_NE(shot->surface, nullptr) << "no snapshot of " << name;
    const char* output = std::getenv("VYR_TEST_OUTPUT");
    const std::string folder = std::string(output ? output : ".") + "/pages";
    g_mkdir_with_parents(folder.c_str(), 0755);
    EXPECT_EQ(cairo_surface_write_to_png(shot->surface, (folder + "/" + name + ".png").c_str()),
              CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(shot->surface);
}

nlohmann::json PageHarness::pageErrors() {
    return evaluate("window.__pageErrors");
}

} // namespace vyr::testing
