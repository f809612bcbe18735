// The "app" URL resolution on any URL: it answers with one of its error codes or with the bytes
// of a file below renderer/ or assets/, never with anything else from the disk.

#include "fuzz/FuzzSupport.h"
#include "web/AppSchemeHandler.h"
#include "web/UrlError.h"

#include <cstddef>
#include <cstdint>
#include <set>

using namespace vyr;

namespace {

// A resource folder with a page, a style sheet and a secret beside and above it.
std::shared_ptr<const web::Resources> resources() {
    static const auto made = [] {
        const auto root = fuzz::scratch() / "resources";
        std::filesystem::create_directories(root / "renderer");
        std::filesystem::create_directories(root / "assets");
        fuzz::writeFile(root / "renderer" / "index.html", "page");
        fuzz::writeFile(root / "assets" / "style.css", "style");
        fuzz::writeFile(root / "bridge.js", "secret beside");
        fuzz::writeFile(fuzz::scratch() / "secret", "secret above");
        std::filesystem::create_symlink(fuzz::scratch() / "secret", root / "assets" / "link");
        return std::make_shared<const web::Resources>(root);
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string uri(reinterpret_cast<const char*>(data), size);
    const web::AppSchemeHandler handler(resources());
    const auto answer = handler.serve(uri);
    static const std::set<int> codes = {0, web::kUrlErrorBadUrl, web::kUrlErrorFileDoesNotExist,
                                        web::kUrlErrorNoPermissionsToReadFile};
    fuzz::check(codes.count(answer.errorCode) == 1, "an error code outside the documented set");
    if (answer.errorCode == 0)
        fuzz::check(answer.bytes == "page" || answer.bytes == "style",
                    "served a file outside the allowed folders");
    return 0;
}
