#pragma once

#include "store/ConnectionModel.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vyr::testing {

inline store::ConnectionModel model(std::string host, std::string username,
                                    std::optional<std::string> password, std::optional<std::string> encrypted,
                                    bool useRoot) {
    return store::ConnectionModel(std::move(host), std::move(username), std::move(password),
                                  std::move(encrypted), useRoot);
}

// Names in `folder` that start with `prefix`, sorted.
inline std::vector<std::string> namesStartingWith(const std::filesystem::path& folder,
                                                  const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        auto name = item.path().filename().string();
        if (name.starts_with(prefix))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The inode of a file: a replacement through a sibling changes it, so an unchanged inode proves
// that nothing was written.
inline ino_t inodeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Sets the umask for one test.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t previous;
};

} // namespace vyr::testing
