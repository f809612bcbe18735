#include "web/Resources.h"

#include "platform/glib/GRef.h"

#include <glib.h>

#include <system_error>
#include <vector>

namespace vyr::web {

namespace fs = std::filesystem;

Resources::Resources(fs::path root) : rootPath(std::move(root)) {}

std::shared_ptr<const Resources> Resources::locate() {
    std::vector<fs::path> candidates;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error)
        candidates.push_back(executable.parent_path().parent_path() / "resources");
    candidates.push_back(fs::path(VYR_INSTALL_DATADIR) / "vyr-corvenshale" / "resources");
    for (const auto& candidate : candidates) {
        if (fs::exists(candidate / "bridge.js", error) || fs::is_directory(candidate / "renderer", error))
            return std::make_shared<Resources>(candidate);
    }
    return std::make_shared<Resources>(candidates.front());
}

const std::string& Resources::bridgeScriptSource() const {
    std::call_once(bridgeOnce, [this] {
        gchar* contents = nullptr;
        gsize length = 0;
        if (!g_file_get_contents((rootPath / "bridge.js").c_str(), &contents, &length, nullptr))
            return;
        GUnique<gchar> owned(contents);
        if (g_utf8_validate_len(contents, length, nullptr))
            bridgeSource.assign(contents, length);
    });
    return bridgeSource;
}

} // namespace vyr::web
