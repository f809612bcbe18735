#include "web/ReplyHandler.h"

#include "platform/glib/GRef.h"
#include "platform/tasks/Spawn.h"
#include "web/ScriptMessage.h"
#include "web/WebPage.h"

#include <optional>
#include <utility>

namespace vyr {
template <> struct GRefTraits<WebKitScriptMessageReply> {
    static WebKitScriptMessageReply* ref(WebKitScriptMessageReply* p) {
        return webkit_script_message_reply_ref(p);
    }
    static void unref(WebKitScriptMessageReply* p) { webkit_script_message_reply_unref(p); }
};
} // namespace vyr

namespace vyr::web {

namespace {

// Answers a reply exactly once; if nothing was answered by the time it goes away, it answers with
// no value, so the page's promise never hangs and is never rejected.
class ReplyOnce {
  public:
    ReplyOnce(GRef<WebKitScriptMessageReply> reply, GRef<JSCContext> context)
        : reply(std::move(reply)), context(std::move(context)) {}
    ReplyOnce(ReplyOnce&& other) noexcept = default;
    ReplyOnce(const ReplyOnce&) = delete;
    ReplyOnce& operator=(const ReplyOnce&) = delete;
    ~ReplyOnce() { answer(std::nullopt); }

    void answer(const std::optional<nlohmann::json>& value) {
        if (!reply)
            return;
        GRef<JSCValue> result;
        if (value) {
            try {
                result = adoptGRef(jsc_value_new_from_json(context.get(), value->dump().c_str()));
            } catch (const nlohmann::json::exception&) {
                // Text that is not UTF-8 cannot travel: answer with no value.
            }
        }
        if (!result)
            result = adoptGRef(jsc_value_new_undefined(context.get()));
        webkit_script_message_reply_return_value(reply.get(), result.get());
        reply.reset();
    }

  private:
    GRef<WebKitScriptMessageReply> reply;
    GRef<JSCContext> context;
};

tasks::Task<void> answerRequest(std::weak_ptr<WebPage> weakPage, std::optional<ScriptMessage> message,
                                ReplyOnce reply) {
    auto page = weakPage.lock();
    if (!page || !message)
        co_return;
    auto dispatcher = page->dispatcher().lock();
    if (!dispatcher)
        co_return;
    std::optional<nlohmann::json> value;
    try {
        value = co_await dispatcher->handleRequest(std::move(message->name), std::move(message->args), page);
    } catch (...) {
        // The dispatcher never fails; if it did, the page still gets its one answer.
    }
    reply.answer(value);
}

} // namespace

void ReplyHandler::received(JSCValue* body, WebKitScriptMessageReply* reply) {
    ReplyOnce once(GRef<WebKitScriptMessageReply>(reply), GRef<JSCContext>(jsc_value_get_context(body)));
    tasks::startTask(answerRequest(page, ScriptMessage::fromValue(body), std::move(once)));
}

} // namespace vyr::web
