#pragma once

#include "platform/glib/GRef.h"

#include <webkit2/webkit2.h>

#include <string_view>

namespace vyr::web {

// Calls the function `body` in the page with `arguments` (a{sv}: each name is a parameter),
// without waiting for it. The arguments are released once the call has taken them.
void callPageFunction(WebKitWebView* view, std::string_view body, GRef<GVariant> arguments);

} // namespace vyr::web
