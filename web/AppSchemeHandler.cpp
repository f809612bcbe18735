#include "web/AppSchemeHandler.h"

#include "platform/glib/GRef.h"
#include "web/UrlError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

namespace vyr::web {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 2> kAllowedFolders{"renderer", "assets"};

// Percent-decodes once; none when an escape is malformed or decodes to NUL.
std::optional<std::string> percentDecoded(const std::string& text) {
    GUnique<char> decoded(g_uri_unescape_string(text.c_str(), nullptr));
    if (!decoded)
        return std::nullopt;
    return std::string(decoded.get());
}

std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

std::optional<fs::path> realPathOf(const fs::path& path) {
    GUnique<char> resolved(realpath(path.c_str(), nullptr));
    if (!resolved)
        return std::nullopt;
    return fs::path(resolved.get());
}

bool liesBelow(const fs::path& path, const fs::path& folder) {
    const std::string& p = path.native();
    const std::string& f = folder.native();
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

SchemeAnswer failure(int code) {
    SchemeAnswer answer;
    answer.errorCode = code;
    return answer;
}

// Reads a regular file whose resolved path lies below one of `folders` (themselves resolved).
// Symbolic links inside the resources may point anywhere below those folders, never outside.
int readConfined(const fs::path& candidate, const std::vector<fs::path>& folders, std::string& bytes) {
    const auto real = realPathOf(candidate);
    if (!real)
        return kUrlErrorFileDoesNotExist;
    if (std::none_of(folders.begin(), folders.end(),
                     [&](const fs::path& f) { return *real == f || liesBelow(*real, f); }))
        return kUrlErrorNoPermissionsToReadFile;
    // O_NOFOLLOW: the resolved path has no link left, so a link put there since is refused;
    // O_NONBLOCK: a FIFO must not hang the main thread before fstat turns it away.
    const int fd = open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return kUrlErrorFileDoesNotExist;
    struct FdCloser {
        int fd;
        ~FdCloser() { close(fd); }
    } closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return kUrlErrorFileDoesNotExist;
    bytes.clear();
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0)
            return kUrlErrorFileDoesNotExist;
        if (n == 0)
            break;
        bytes.append(buffer.data(), static_cast<size_t>(n));
    }
    return 0;
}

} // namespace

AppSchemeHandler::AppSchemeHandler(std::shared_ptr<const Resources> resources)
    : resources(std::move(resources)) {}

std::string AppSchemeHandler::mimeTypeForExtension(std::string_view extension) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kMimeTypes{{
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"css", "text/css"},
        {"woff2", "font/woff2"},
        {"png", "image/png"},
        {"svg", "image/svg+xml"},
    }};
    for (const auto& [key, type] : kMimeTypes) {
        if (key == extension)
            return std::string(type);
    }
    return "application/octet-stream";
}

std::optional<std::string> AppSchemeHandler::textEncodingNameFor(std::string_view mimeType) {
    if (mimeType.starts_with("text/") || mimeType.find("svg") != std::string_view::npos)
        return "utf-8";
    return std::nullopt;
}

SchemeAnswer AppSchemeHandler::serve(std::string_view uri) const {
    if (uri.empty() || !resources)
        return failure(kUrlErrorBadUrl);
    // Split, not parsed: parsing would remove dot segments before they can be refused.
    char* rawPath = nullptr;
    if (!g_uri_split(std::string(uri).c_str(),
                     static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr,
                     nullptr, nullptr, nullptr, &rawPath, nullptr, nullptr, nullptr))
        return failure(kUrlErrorBadUrl);
    const std::string encodedPath = GUnique<char>(rawPath).get();

    // Decoded twice, so that an escaped escape cannot smuggle a "/" or a dot segment past the
    // checks below; a decoding that fails keeps the text as it was.
    std::string path = percentDecoded(encodedPath).value_or(encodedPath);
    path = percentDecoded(path).value_or(path);

    const std::vector<std::string> components = componentsOf(path);
    if (components.empty() || std::find(std::begin(kAllowedFolders), std::end(kAllowedFolders),
                                        components.front()) == std::end(kAllowedFolders))
        return failure(kUrlErrorNoPermissionsToReadFile);
    for (const auto& component : components) {
        if (component == "." || component == "..")
            return failure(kUrlErrorNoPermissionsToReadFile);
    }

    fs::path file = resources->root();
    for (const auto& component : components)
        file /= component;
    std::vector<fs::path> folders;
    for (std::string_view allowed : kAllowedFolders) {
        if (auto folder = realPathOf(resources->root() / allowed))
            folders.push_back(std::move(*folder));
    }

    SchemeAnswer answer;
    if (int code = readConfined(file, folders, answer.bytes); code != 0)
        return failure(code);
    answer.mimeType = mimeTypeForExtension(extensionOf(components.back()));
    answer.textEncodingName = textEncodingNameFor(answer.mimeType);
    return answer;
}

void AppSchemeHandler::start(WebKitURISchemeRequest* request) const {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    SchemeAnswer answer = serve(uri ? std::string_view(uri) : std::string_view());
    if (answer.errorCode != 0) {
        GUniqueError error(g_error_new_literal(urlErrorQuark(), answer.errorCode, ""));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    const auto length = static_cast<gint64>(answer.bytes.size());
    // The bytes live as long as the stream needs them, freed by the GBytes' destroy-notify.
    auto* owned = new std::string(std::move(answer.bytes));
    auto bytes = adoptGRef(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
    auto stream = adoptGRef(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adoptGRef(webkit_uri_scheme_response_new(stream.get(), length));
    std::string contentType = answer.mimeType;
    if (answer.textEncodingName)
        contentType += "; charset=" + *answer.textEncodingName;
    webkit_uri_scheme_response_set_content_type(response.get(), contentType.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace vyr::web
