#include "web/ScriptMessage.h"

#include "platform/glib/GRef.h"

#include <cstdint>
#include <cstring>

namespace vyr::web {

namespace {

struct TooDeep {};

// Gives the body's JSON with each byte-list argument left as null, and those lists as
// [index, Uint8Array] pairs. One call: reading the elements one by one through the API would
// cross into JavaScriptCore once per byte.
constexpr const char* kSplitBody = R"((body) => {
    const args = body.args;
    const lists = [];
    const isByteList = (value) => Array.isArray(value) && value.length > 0 &&
        value.every((v) => Number.isInteger(v) && v >= 0 && v <= 255);
    if (Array.isArray(args))
        for (let i = 0; i < args.length; i++)
            if (isByteList(args[i]))
                lists.push([i, Uint8Array.from(args[i])]);
    if (lists.length === 0)
        return {json: JSON.stringify(body), lists};
    const rest = args.slice();
    for (const [i] of lists)
        rest[i] = null;
    return {json: JSON.stringify({...body, args: rest}), lists};
})";

// The splitting function, compiled once for the latest context that posted; a context is kept
// only until another one posts.
JSCValue* splitFunction(JSCContext* context) {
    struct Compiled {
        GRef<JSCContext> context;
        GRef<JSCValue> function;
    };
    static Compiled& compiled = *new Compiled; // never freed: it may outlive WebKit's teardown
    if (compiled.context.get() != context) {
        compiled.function = adoptGRef(jsc_context_evaluate(context, kSplitBody, -1));
        compiled.context = GRef<JSCContext>(context);
    }
    return compiled.function.get();
}

GRef<JSCValue> property(JSCValue* object, const char* name) {
    return adoptGRef(jsc_value_object_get_property(object, name));
}

GRef<JSCValue> element(JSCValue* array, unsigned index) {
    return adoptGRef(jsc_value_object_get_property_at_index(array, index));
}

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
    JSCContext* context = jsc_value_get_context(body);
    auto split =
        adoptGRef(jsc_value_function_call(splitFunction(context), JSC_TYPE_VALUE, body, G_TYPE_NONE));
    if (jsc_context_get_exception(context)) {
        // Cycles and values JSON cannot hold leave an exception behind.
        jsc_context_clear_exception(context);
        return std::nullopt;
    }
    auto json = property(split.get(), "json");
    auto lists = property(split.get(), "lists");
    if (!jsc_value_is_string(json.get()) || !jsc_value_is_array(lists.get()))
        return std::nullopt;
    GUnique<char> text(jsc_value_to_string(json.get()));
    auto message = fromJson(text.get());
    if (!message)
        return std::nullopt;

    std::size_t total = std::strlen(text.get());
    const auto count = static_cast<unsigned>(jsc_value_to_int32(property(lists.get(), "length").get()));
    for (unsigned i = 0; i < count; ++i) {
        auto pair = element(lists.get(), i);
        const auto index = static_cast<std::size_t>(jsc_value_to_int32(element(pair.get(), 0).get()));
        auto list = element(pair.get(), 1);
        gsize length = 0;
        const auto* bytes =
            static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(list.get(), &length));
        total += length;
        if (total > kMaxBodyBytes)
            return std::nullopt;
        if (index < message->args.size() && message->args[index].is_null())
            message->args[index] = nlohmann::json::binary({bytes, bytes + length});
    }
    return message;
}

} // namespace vyr::web
