#include "platform/files/RegularFile.h"

#include "platform/files/FileError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyr::files {

UniqueFd openRegularFile(const std::filesystem::path& path) {
    // Non-blocking, so that the open of a FIFO returns instead of waiting for a writer.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        throw FileError(errno, "lire", path);
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        throw FileError(errno, "lire", path);
    if (!S_ISREG(status.st_mode))
        throw FileError(EINVAL, "lire", path, "ce n'est pas un fichier ordinaire");
    return file;
}

std::string readRegularFile(const std::filesystem::path& path) {
    const auto file = openRegularFile(path);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0)
            return bytes;
        else if (errno != EINTR)
            throw FileError(errno, "lire", path);
    }
}

} // namespace vyr::files
