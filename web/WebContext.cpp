/*
 * Serves "app" requests for web views that share one WebKit context but may each have a different
 * handler. The first call of sharedWebContext builds the context, whose one scheme callback looks
 * up the handler that attachSchemeHandler stored on the requesting view. The process-wide request
 * hold, when set, comes between that lookup and the handler's start.
 */
#include "web/WebContext.h"

#include "platform/glib/GRef.h"
#include "web/UrlError.h"

namespace vyr::web {

namespace {

constexpr const char* kHandlerKey = "vyr-app-scheme-handler";
using HandlerHolder = std::shared_ptr<const AppSchemeHandler>;

SchemeRequestHold& requestHold() {
    static SchemeRequestHold hold;
    return hold;
}

void routeRequest(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* holder =
        view ? static_cast<HandlerHolder*>(g_object_get_data(G_OBJECT(view), kHandlerKey)) : nullptr;
    // The request must still be finished when there is no view or handler, or the page would go on
    // waiting for it.
    if (!holder || !*holder) {
        GUniqueError error(g_error_new_literal(urlErrorQuark(), kUrlErrorBadUrl, ""));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    if (!requestHold()) {
        (*holder)->start(request);
        return;
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // The captured references keep the request and its handler alive until a late answer, even if
    // the view has gone by then.
    requestHold()(uri ? uri : "", [request = GRef<WebKitURISchemeRequest>(request), handler = *holder] {
        handler->start(request.get());
    });
}

WebKitWebContext* makeContext() {
    // Ephemeral: the pages keep nothing on disk.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "app", routeRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    return context;
}

} // namespace

WebKitWebContext* sharedWebContext() {
    // Lives as long as the process: web views may outlive any owner we could give it.
    static WebKitWebContext* context = makeContext();
    return context;
}

void attachSchemeHandler(WebKitWebView* view, std::shared_ptr<const AppSchemeHandler> handler) {
    // Object data stores a bare pointer, hence the shared_ptr on the heap. GLib runs the deleter
    // when the view is finalized or another handler is attached.
    g_object_set_data_full(G_OBJECT(view), kHandlerKey, new HandlerHolder(std::move(handler)),
                           [](gpointer data) { delete static_cast<HandlerHolder*>(data); });
}

void setSchemeRequestHold(SchemeRequestHold hold) {
    requestHold() = std::move(hold);
}

} // namespace vyr::web
