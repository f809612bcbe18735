#include "platform/files/ReplaceFile.h"

#include "platform/files/FileError.h"
#include "platform/files/PrivateFolder.h"
#include "platform/files/Sibling.h"

#include <cerrno>
#include <unistd.h>

namespace vyr::files {

namespace {

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(errno, "écrire", path);
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

} // namespace

void replaceFile(const std::filesystem::path& target, std::string_view bytes) {
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    createPrivateFolder(folder);

    const auto sibling = siblingOf(target);
    const ClaimedSibling claimed = claimSibling(sibling);
    writeAll(claimed.file.get(), bytes, sibling);
    commitSibling(claimed, sibling, target);
}

} // namespace vyr::files
