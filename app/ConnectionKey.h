#pragma once

#include <string>
#include <string_view>

namespace vyr::app {

// The text that names a connection in the controller's tables, the list items, "status:update"
// and a shell page's kind: the store's duplicate key (host trimmed and lower-cased, U+0001, user
// name trimmed, U+0001, "true" or "false"), composed canonically so that texts that differ only
// in their Unicode composition give one key.
std::string connectionKey(std::string_view host, std::string_view username, bool useRoot);

// The table form of a key that a page sent back.
std::string canonicalConnectionKey(std::string_view key);

} // namespace vyr::app
