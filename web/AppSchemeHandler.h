#pragma once

#include "web/Resources.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vyr::web {

// What one "app" request is answered with: the file's bytes with their types, or a URL error code.
struct SchemeAnswer {
    int errorCode = 0; // 0 when served, else a UrlErrorCode
    std::string mimeType;
    std::optional<std::string> textEncodingName;
    std::string bytes;
};

// Serves "app" URLs from the resource folder, below "renderer" and "assets" only. Stateless: every
// request reads its file again, and the host, query and fragment are ignored.
class AppSchemeHandler {
  public:
    explicit AppSchemeHandler(std::shared_ptr<const Resources> resources);

    SchemeAnswer serve(std::string_view uri) const;

    // Answers or fails the request completely before returning.
    void start(WebKitURISchemeRequest* request) const;

    // The MIME table, keyed by the lower-cased extension, and the text encoding rule.
    static std::string mimeTypeForExtension(std::string_view extension);
    static std::optional<std::string> textEncodingNameFor(std::string_view mimeType);

  private:
    std::shared_ptr<const Resources> resources;
};

} // namespace vyr::web
