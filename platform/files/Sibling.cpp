#include "platform/files/Sibling.h"

#include "platform/files/FileError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyr::files {

namespace {

void lockExclusively(int fd, const std::filesystem::path& path) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            throw FileError(errno, "verrouiller", path);
}

void removeName(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw FileError(errno, "supprimer", path);
}

} // namespace

std::filesystem::path siblingOf(const std::filesystem::path& target) {
    auto sibling = target;
    sibling += ".tmp";
    return sibling;
}

UniqueFd claimSibling(const std::filesystem::path& sibling) {
    for (;;) {
        // Never O_EXCL and never a removal before the lock: the file at the name may be another
        // writer's, half written. Non-blocking, so that a FIFO planted there cannot hold us.
        UniqueFd file(::open(sibling.c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                             S_IRUSR | S_IWUSR));
        if (!file) {
            // A symbolic link goes; a folder cannot, and its removal says why.
            if (errno != ELOOP && errno != EISDIR)
                throw FileError(errno, "créer", sibling);
            removeName(sibling);
            continue;
        }
        struct stat held, named;
        if (::fstat(file.get(), &held) != 0)
            throw FileError(errno, "créer", sibling);
        // Removed by the writer that held it, after a failure: the name may be another's by now.
        if (held.st_nlink == 0)
            continue;
        // No writer makes anything but a plain file of one name here: this is no one's sibling.
        if (!S_ISREG(held.st_mode) || held.st_nlink > 1) {
            removeName(sibling);
            continue;
        }
        lockExclusively(file.get(), sibling);
        // The lock holds the file we opened, which may have left the name meanwhile: renamed over
        // its target by the writer we waited for. Only the file still at the name is ours.
        if (::lstat(sibling.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
            named.st_ino != held.st_ino)
            continue;
        // What a writer killed half-way left behind.
        if (::ftruncate(file.get(), 0) != 0)
            throw FileError(errno, "écrire", sibling);
        return file;
    }
}

void commitSibling(const UniqueFd& file, const std::filesystem::path& sibling,
                   const std::filesystem::path& target) {
    // The umask may have narrowed the mode, and a file left by an earlier writer may have any.
    if (::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0)
        throw FileError(errno, "protéger", sibling);
    if (::fsync(file.get()) != 0)
        throw FileError(errno, "écrire sur le disque", sibling);
    if (::rename(sibling.c_str(), target.c_str()) != 0)
        throw FileError(errno, "remplacer", target);
    // The rename itself must reach the disk too.
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
}

} // namespace vyr::files
