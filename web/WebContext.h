#pragma once

#include "web/AppSchemeHandler.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace vyr::web {

// The one web context of the process. "app" is registered on it once, secure and CORS-enabled;
// each request goes to the AppSchemeHandler of the web view that made it.
WebKitWebContext* sharedWebContext();

// Gives a web view its own scheme handler; the view keeps it for its life.
void attachSchemeHandler(WebKitWebView* view, std::shared_ptr<const AppSchemeHandler> handler);

} // namespace vyr::web
