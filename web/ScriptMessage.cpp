#include "web/ScriptMessage.h"

#include "platform/glib/GRef.h"

namespace vyr::web {

namespace {
struct TooDeep {};
} // namespace

std::optional<ScriptMessage> ScriptMessage::fromJson(std::string_view bodyJson) {
    if (bodyJson.size() > kMaxBodyBytes)
        return std::nullopt;
    nlohmann::json body;
    try {
        body = nlohmann::json::parse(bodyJson, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > kMaxDepth)
                throw TooDeep{};
            return true;
        });
    } catch (const TooDeep&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (!body.is_object())
        return std::nullopt;
    auto ch = body.find("ch");
    if (ch == body.end() || !ch->is_string())
        return std::nullopt;
    ScriptMessage message;
    message.name = ch->get<std::string>();
    if (auto args = body.find("args"); args != body.end() && args->is_array())
        message.args = std::move(*args);
    return message;
}

std::optional<ScriptMessage> ScriptMessage::fromValue(JSCValue* body) {
    if (!body || !jsc_value_is_object(body) || jsc_value_is_array(body) || jsc_value_is_function(body))
        return std::nullopt;
    GUnique<char> json(jsc_value_to_json(body, 0));
    if (!json) {
        // Cycles and values JSON cannot hold leave an exception behind.
        jsc_context_clear_exception(jsc_value_get_context(body));
        return std::nullopt;
    }
    return fromJson(json.get());
}

} // namespace vyr::web
