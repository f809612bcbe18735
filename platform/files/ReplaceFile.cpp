#include "platform/files/ReplaceFile.h"

#include "platform/UniqueFd.h"
#include "platform/files/FileError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created)
        throw FileError(created.value(), "créer le dossier", folder);

    auto sibling = target;
    sibling += ".tmp";

    // Whatever sits at the sibling's name goes: never write through a planted link.
    // (Only what is there: a read-only folder would refuse even the removal of nothing.)
    struct stat existing;
    if (::lstat(sibling.c_str(), &existing) == 0 && ::unlink(sibling.c_str()) != 0 && errno != ENOENT)
        throw FileError(errno, "supprimer", sibling);
    UniqueFd file(::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        throw FileError(errno, "créer", sibling);
    writeAll(file.get(), bytes, sibling);
    // The umask may have narrowed the mode, never widened it; set it exactly.
    if (::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0)
        throw FileError(errno, "protéger", sibling);
    if (::fsync(file.get()) != 0)
        throw FileError(errno, "écrire sur le disque", sibling);
    if (::close(file.release()) != 0)
        throw FileError(errno, "écrire", sibling);

    if (::rename(sibling.c_str(), target.c_str()) != 0)
        throw FileError(errno, "remplacer", target);

    // The rename itself must reach the disk too.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

} // namespace vyr::files
