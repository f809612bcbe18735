#pragma once

#include "store/ConnectionEntry.h"

#include <nlohmann/json.hpp>

namespace vyr::store {

// One element of the transfer payload's "connections" array, any JSON value, as an entry:
// "host", "username" and "password" when they are strings, "useRoot" when it is a Boolean or the
// number 0 or 1; every other field at its default. Never fails.
ConnectionEntry connectionEntryFromTransferRecord(const nlohmann::json& record);

// The payload object of an entry: host, user name, password and use root; `undecryptable` is
// not written.
nlohmann::json transferRecordOf(const ConnectionEntry& entry);

} // namespace vyr::store
