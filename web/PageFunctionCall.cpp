#include "web/PageFunctionCall.h"

namespace vyr::web {

void callPageFunction(WebKitWebView* view, std::string_view body, GRef<GVariant> arguments) {
    // WebKit reads the arguments during the call but neither sinks nor frees them: they stay
    // ours, and a floating variant handed over would be kept for the life of the process.
    webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()),
                                                   arguments.get(), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

} // namespace vyr::web
