/*
 * Derives both keys through the same canonical step, so a key built from fields and one sent back
 * by a page match.
 */
#include "app/ConnectionKey.h"

#include "platform/text/Text.h"
#include "store/Store.h"

namespace vyr::app {

std::string connectionKey(std::string_view host, std::string_view username, bool useRoot) {
    return canonicalConnectionKey(store::Store::duplicateKey(host, username, useRoot));
}

std::string canonicalConnectionKey(std::string_view key) {
    return text::canonicalKey(key);
}

} // namespace vyr::app
