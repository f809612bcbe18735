#include "platform/text/JsonStringLiteral.h"
#include "platform/glib/GRef.h"
#include "ssh/ShellSession.h"
#include "web/WebPage.h"

#include <algorithm>

namespace vyr::web {

namespace {

std::string eventScript(const std::string& name, const std::string& payloadJson) {
    std::string script = "window.__vyrEmit&&window.__vyrEmit(";
    script += text::jsonStringLiteral(name);
    script += ',';
    script += payloadJson;
    script += ')';
    return script;
}

void evaluate(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

} // namespace

void WebPage::emit(const std::string& name, const nlohmann::json& payload) {
    std::string json;
    try {
        json = payload.dump();
    } catch (const nlohmann::json::exception&) {
        return; // not representable as UTF-8 JSON text
    }
    evaluate(webView(), eventScript(name, json));
}

void WebPage::enqueueShellOutput(std::span<const std::uint8_t> bytes) {
    pending.insert(pending.end(), bytes.begin(), bytes.end());
    if (shellOutputFlow.sent(bytes.size()))
        applyOutputFlow();
    if (flushIsScheduled)
        return;
    flushIsScheduled = true;
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(kFlushDelay.count()),
        [](gpointer data) -> gboolean {
            if (auto page = static_cast<std::weak_ptr<WebPage>*>(data)->lock())
                page->flushPending();
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<WebPage>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<WebPage>*>(data); });
}

void WebPage::flushPending() {
    flushIsScheduled = false;
    if (pending.empty())
        return;
    for (size_t offset = 0; offset < pending.size(); offset += kSliceSize) {
        const size_t length = std::min(kSliceSize, pending.size() - offset);
        GUnique<gchar> base64(g_base64_encode(pending.data() + offset, length));
        evaluate(webView(), eventScript("shell:data", text::jsonStringLiteral(base64.get())));
    }
    // clear() keeps the storage for the next batch.
    pending.clear();
}

} // namespace vyr::web

namespace vyr::web {

void WebPage::acknowledgeShellOutput(std::uint64_t bytes) {
    if (shellOutputFlow.acknowledged(bytes))
        applyOutputFlow();
}

void WebPage::applyOutputFlow() {
    if (!session)
        return;
    if (shellOutputFlow.heldBack())
        session->pauseReading();
    else
        session->resumeReading();
}

} // namespace vyr::web
