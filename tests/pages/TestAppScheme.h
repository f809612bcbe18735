#pragma once

// Test only: a bare "app" scheme that serves the built resource folder, so the pages can be
// checked before (and apart from) the application's own scheme handler.

#include <webkit2/webkit2.h>

#include <string>

namespace vyr::testing {

void registerTestAppScheme(WebKitWebContext* context, const std::string& resourcesDir);

} // namespace vyr::testing
