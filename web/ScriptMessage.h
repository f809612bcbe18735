#pragma once

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vyr::web {

// A post on "vyr" or "vyrSend": {"ch": name, "args": [...]}.
struct ScriptMessage {
    static constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
    static constexpr int kMaxDepth = 64;

    std::string name;
    nlohmann::json args = nlohmann::json::array();

    // None when the body is not an object, "ch" is missing or not text, or the body is beyond
    // the size or nesting limits. "args" that is missing or not an array gives [].
    static std::optional<ScriptMessage> fromJson(std::string_view bodyJson);
    // The same for a posted script value. An argument that is a non-empty array of integers from
    // 0 to 255 arrives as JSON binary holding those bytes: a paste is a megabyte of them, and as
    // one JSON value each it held the main loop for a good part of a second.
    static std::optional<ScriptMessage> fromValue(JSCValue* body);
};

} // namespace vyr::web
