#include "store/ConnectionModel.h"

#include "platform/text/JsonStringLiteral.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace vyr::store {

namespace {

std::string textOr(const nlohmann::json& object, const char* key, std::string fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string())
        return it->get<std::string>();
    return std::nullopt;
}

bool flag(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    // Older writers stored the flag as 0 or 1.
    if (it->is_number_integer() || it->is_number_unsigned())
        return *it == 1;
    if (it->is_number_float())
        return it->get<double>() == 1.0;
    return false;
}

std::string quotedOrNull(const std::optional<std::string>& text) {
    return text ? text::jsonStringLiteral(*text) : "null";
}

} // namespace

ConnectionModel::ConnectionModel(std::string host, std::string username, std::optional<std::string> password,
                                 std::optional<std::string> encrypted, bool useRoot)
    : host(std::move(host)), username(std::move(username)), password(std::move(password)),
      encrypted(std::move(encrypted)), useRoot(useRoot) {}

ConnectionModel::ConnectionModel(const nlohmann::json& record) {
    if (!record.is_object())
        return;
    host = textOr(record, "Host", "");
    username = textOr(record, "Username", "");
    password = optionalText(record, "Password");
    encrypted = optionalText(record, "EncryptedPassword");
    useRoot = flag(record, "UseRoot");
}

std::string ConnectionModel::recordText() const {
    return "  {\n"
           "    \"Host\": " +
           text::jsonStringLiteral(host) +
           ",\n"
           "    \"Username\": " +
           text::jsonStringLiteral(username) +
           ",\n"
           "    \"Password\": " +
           quotedOrNull(password) +
           ",\n"
           "    \"EncryptedPassword\": " +
           quotedOrNull(encrypted) +
           ",\n"
           "    \"UseRoot\": " +
           (useRoot ? "true" : "false") + "\n  }";
}

} // namespace vyr::store
