#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace vyr::store {

// One record of the data file, as stored.
struct ConnectionModel {
    std::string host;                     // as stored: not trimmed, case kept
    std::string username;                 // as stored
    std::optional<std::string> password;  // legacy plain text; load() encrypts and drops it
    std::optional<std::string> encrypted; // "mac1:" form, or empty text for an empty password
    bool useRoot = false;

    ConnectionModel() = default;
    ConnectionModel(std::string host, std::string username, std::optional<std::string> password,
                    std::optional<std::string> encrypted, bool useRoot);

    // Reads one element of the data file's array; any JSON value gives a record, never a failure.
    explicit ConnectionModel(const nlohmann::json& record);

    // The record's seven lines, joined by LF, without a final LF.
    std::string recordText() const;

    bool operator==(const ConnectionModel&) const = default;
};

} // namespace vyr::store
