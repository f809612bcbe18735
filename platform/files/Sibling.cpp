#include "platform/files/Sibling.h"

#include "platform/files/FileError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vyr::files {

namespace {

std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// The writers' lock on `folder`, or nothing when another writer held it for all of `patience`.
// flock() has no time limit of its own, so the lock is tried without blocking, at short intervals.
UniqueFd lockFolder(const std::filesystem::path& folder, std::chrono::milliseconds patience) {
    UniqueFd lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock)
        throw FileError(errno, "ouvrir le dossier", folder);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0)
            return lock;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            throw FileError(errno, "verrouiller", folder);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return {};
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

} // namespace

std::filesystem::path siblingOf(const std::filesystem::path& target) {
    auto sibling = target;
    sibling += ".tmp";
    return sibling;
}

ClaimedSibling claimSibling(const std::filesystem::path& sibling) {
    UniqueFd folderLock = lockFolder(folderOf(sibling), kSiblingPatience);
    if (!folderLock)
        throw FileError(EWOULDBLOCK, "créer", sibling,
                        "une autre écriture dans son dossier dure depuis plus de " +
                            std::to_string(kSiblingPatience.count()) + " secondes");
    // Only what is there: a read-only folder refuses even the removal of nothing. A folder at the
    // name cannot go, and its removal says why.
    struct stat existing;
    if (::lstat(sibling.c_str(), &existing) == 0 && ::unlink(sibling.c_str()) != 0 && errno != ENOENT)
        throw FileError(errno, "supprimer", sibling);
    // Only a process that is no writer of ours can have put something at the name since.
    UniqueFd file(::open(sibling.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                         S_IRUSR | S_IWUSR));
    if (!file)
        throw FileError(errno, "créer", sibling);
    return {std::move(folderLock), std::move(file)};
}

void commitSibling(const ClaimedSibling& claimed, const std::filesystem::path& sibling,
                   const std::filesystem::path& target) {
    // The umask may have narrowed the mode.
    if (::fchmod(claimed.file.get(), S_IRUSR | S_IWUSR) != 0)
        throw FileError(errno, "protéger", sibling);
    if (::fsync(claimed.file.get()) != 0)
        throw FileError(errno, "écrire sur le disque", sibling);
    if (::rename(sibling.c_str(), target.c_str()) != 0)
        throw FileError(errno, "remplacer", target);
    // The rename itself must reach the disk too: the lock's descriptor is the folder's.
    ::fsync(claimed.folderLock.get());
}

} // namespace vyr::files
