#include "tests/pages/TestAppScheme.h"

#include "platform/glib/GRef.h"

#include <map>

namespace vyr::testing {
namespace {

const char* mimeTypeOf(const std::string& path) {
    static const std::map<std::string, const char*> types = {
        {".html", "text/html"},   {".js", "text/javascript"}, {".css", "text/css"},
        {".woff2", "font/woff2"}, {".png", "image/png"},      {".svg", "image/svg+xml"},
    };
    const auto dot = path.rfind('.');
    const auto found = dot == std::string::npos ? types.end() : types.find(path.substr(dot));
    return found == types.end() ? "application/octet-stream" : found->second;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const bool allowed = (path.starts_with("/renderer/") || path.starts_with("/assets/")) &&
                         path.find("..") == std::string::npos;
    gchar* contents = nullptr;
    gsize length = 0;
    GErrorOut error;
    if (!allowed || !g_file_get_contents((*static_cast<std::string*>(data) + path).c_str(), &contents,
                                         &length, error.out())) {
        GUniqueError failure(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not served: %s", path.c_str()));
        webkit_uri_scheme_request_finish_error(request, failure.get());
        return;
    }
    auto bytes = adoptGRef(g_bytes_new_take(contents, length));
    auto stream = adoptGRef(g_memory_input_stream_new_from_bytes(bytes.get()));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(length), mimeTypeOf(path));
}

} // namespace

void registerTestAppScheme(WebKitWebContext* context, const std::string& resourcesDir) {
    webkit_web_context_register_uri_scheme(context, "app", serve, new std::string(resourcesDir),
                                           [](gpointer data) { delete static_cast<std::string*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

} // namespace vyr::testing
