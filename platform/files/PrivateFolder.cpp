#include "platform/files/PrivateFolder.h"

#include "platform/UniqueFd.h"
#include "platform/files/FileError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace vyr::files {

namespace {

constexpr mode_t kParentMode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
constexpr mode_t kFolderMode = S_IRWXU;

// Whether mkdir() made `path` now; false when a folder (or a link to one) was there already.
bool makeFolder(const std::filesystem::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0)
        return true;
    const int error = errno;
    struct stat existing;
    if (error == EEXIST && ::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return false;
    throw FileError(error == EEXIST ? ENOTDIR : error, "créer le dossier", path);
}

} // namespace

void createPrivateFolder(const std::filesystem::path& folder) {
    auto whole = folder.lexically_normal();
    if (whole.has_parent_path() && whole.filename().empty())
        whole = whole.parent_path();
    if (whole.empty() || whole == whole.root_path())
        return;
    std::filesystem::path above;
    for (const auto& part : whole.parent_path()) {
        above /= part;
        if (above != above.root_path())
            makeFolder(above, kParentMode);
    }
    if (!makeFolder(whole, kFolderMode))
        return;
    // Exactly owner-only: a umask that takes the owner's own rights would leave it unusable.
    UniqueFd made(::open(whole.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made || ::fchmod(made.get(), kFolderMode) != 0)
        throw FileError(errno, "protéger", whole);
}

} // namespace vyr::files
