#pragma once

#include "web/AppSchemeHandler.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace vyr::web {

// The one web context of the process. "app" is registered on it once, secure and CORS-enabled;
// each request goes to the AppSchemeHandler of the web view that made it.
WebKitWebContext* sharedWebContext();

// Gives a web view its own scheme handler; the view keeps it for its life.
void attachSchemeHandler(WebKitWebView* view, std::shared_ptr<const AppSchemeHandler> handler);

// Tests slow a page's load with this, as a busy machine would. While a hold is set, every "app"
// request goes through it with the function that answers the request: the hold calls that
// function at once, or keeps it and calls it later. An empty hold answers every request at once.
using SchemeRequestHold = std::function<void(const std::string& uri, std::function<void()> answer)>;
void setSchemeRequestHold(SchemeRequestHold hold);

} // namespace vyr::web
