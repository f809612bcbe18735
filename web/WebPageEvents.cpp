/*
 * Sends events into the page and keeps shell output from outrunning it. Ordinary events become a
 * small script that is evaluated at once. Shell bytes collect in a buffer until a timer flushes
 * them in base64 slices through a fixed function. Bytes are counted as they are queued and again
 * as the page acknowledges them, and a change in that balance pauses or resumes the session's
 * reading.
 */
#include "platform/glib/GRef.h"
#include "platform/text/JsonStringLiteral.h"
#include "ssh/ShellSession.h"
#include "web/PageFunctionCall.h"
#include "web/WebPage.h"

#include <algorithm>
#include <string_view>

namespace vyr::web {

namespace {

// The payload is pasted in unescaped, so it must be complete JSON text, such as dump() returns.
// The && test makes the script do nothing in a page that has not defined __vyrEmit.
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

// Terminal output goes as the argument of one unchanging function body: a new script text for
// each slice would leave the web process compiling, and keeping, a 64 KB source per slice.
constexpr std::string_view kEmitFunction = "window.__vyrEmit&&window.__vyrEmit(name,payload);";

void emitText(WebKitWebView* view, const char* name, GUnique<gchar> payload) {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name));
    // The variant takes over the string, hence release(): a slice's text is not copied here, nor
    // freed twice.
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_take_string(payload.release()));
    callPageFunction(view, kEmitFunction, refSinkGRef(g_variant_builder_end(&arguments)));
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
            // The timer holds only a weak pointer, so a pending flush neither prolongs the page's
            // life nor touches a destroyed page.
            if (auto page = static_cast<std::weak_ptr<WebPage>*>(data)->lock())
                page->flushPending();
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<WebPage>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<WebPage>*>(data); });
}

void WebPage::flushPending() {
    // Cleared before the empty check, so that the next bytes queued can always start a new timer.
    flushIsScheduled = false;
    if (pending.empty())
        return;
    // With 100000 bytes pending, the slices are 49152, 49152 and 1696 bytes. 49152 is divisible by
    // 3, so a full slice encodes to 65536 characters without padding.
    for (size_t offset = 0; offset < pending.size(); offset += kSliceSize) {
        const size_t length = std::min(kSliceSize, pending.size() - offset);
        emitText(webView(), "shell:data", GUnique<gchar>(g_base64_encode(pending.data() + offset, length)));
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
    // The balance is kept even without a session; there is just nothing to pause or resume.
    if (!session)
        return;
    if (shellOutputFlow.heldBack())
        session->pauseReading();
    else
        session->resumeReading();
}

} // namespace vyr::web
