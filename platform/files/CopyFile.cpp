#include "platform/files/CopyFile.h"

#include "platform/UniqueFd.h"
#include "platform/files/FileError.h"
#include "platform/files/RegularFile.h"
#include "platform/files/Sibling.h"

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
    const UniqueFd in = openRegularFile(from);
    const auto sibling = siblingOf(to);
    const ClaimedSibling out = claimSibling(sibling);
    try {
        copyBytes(in.get(), out.file.get(), from, sibling);
        commitSibling(out, sibling, to);
    } catch (...) {
        // Still ours while claimed: a partial copy is worth nothing.
        ::unlink(sibling.c_str());
        throw;
    }
}

} // namespace vyr::files
