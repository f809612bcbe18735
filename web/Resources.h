#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace vyr::web {

// The folder the pages are served from: bridge.js at its top, renderer/ and assets/ below it.
class Resources {
  public:
    explicit Resources(std::filesystem::path root);

    // Next to the executable (<exe dir>/../resources, the build tree) or under the install
    // prefix's data folder; the first that holds bridge.js or renderer/.
    static std::shared_ptr<const Resources> locate();

    const std::filesystem::path& root() const { return rootPath; }

    // bridge.js as text, read once on first use; empty when it is missing or not UTF-8.
    const std::string& bridgeScriptSource() const;

  private:
    std::filesystem::path rootPath;
    mutable std::once_flag bridgeOnce;
    mutable std::string bridgeSource;
};

} // namespace vyr::web
