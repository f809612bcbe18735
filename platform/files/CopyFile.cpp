#include "platform/files/CopyFile.h"

#include "platform/UniqueFd.h"
#include "platform/files/FileError.h"
#include "platform/files/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyr::files {

namespace {

void copyBytes(int in, int out, const std::filesystem::path& from, const std::filesystem::path& to) {
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(errno, "lire", from);
        }
        if (got == 0)
            return;
        for (ssize_t done = 0; done < got;) {
            ssize_t written = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                throw FileError(errno, "écrire", to);
            }
            done += written;
        }
    }
}

} // namespace

void copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    const UniqueFd in = openRegularFile(from);
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        throw FileError(errno, "créer", to);
    try {
        copyBytes(in.get(), out.get(), from, to);
        if (::fchmod(out.get(), S_IRUSR | S_IWUSR) != 0)
            throw FileError(errno, "protéger", to);
        if (::fsync(out.get()) != 0)
            throw FileError(errno, "écrire sur le disque", to);
        if (::close(out.release()) != 0)
            throw FileError(errno, "écrire", to);
    } catch (...) {
        // A partial copy is worth nothing and could be mistaken for a good one.
        ::unlink(to.c_str());
        throw;
    }
}

void replaceWithCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto sibling = to;
    sibling += ".tmp";
    // Whatever sits at the sibling's name goes: never write through a planted link.
    struct stat existing;
    if (::lstat(sibling.c_str(), &existing) == 0 && ::unlink(sibling.c_str()) != 0 && errno != ENOENT)
        throw FileError(errno, "supprimer", sibling);
    copyFile(from, sibling);
    if (::rename(sibling.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(sibling.c_str());
        throw FileError(error, "remplacer", to);
    }
    // The rename itself must reach the disk too.
    const auto folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

} // namespace vyr::files
