#include "ssh/HostKeyStore.h"

#include "store/FileError.h"
#include "store/ReplaceFile.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <sstream>

namespace vyr::ssh {

namespace {

// Every store in the process shares one lock: concurrent probes of new hosts must not lose
// each other's lines in the read-modify-replace of the file.
std::mutex& fileLock() {
    static std::mutex lock;
    return lock;
}

// The host as it stands in its line: lower-cased, and with white space, control characters and
// "%" escaped, so that no host name can split a line or plant a line of its own.
std::string fieldOf(const std::string& host) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string field;
    for (unsigned char c : host) {
        if (c <= 0x20 || c == 0x7f || c == '%') {
            field += '%';
            field += kHex[c >> 4];
            field += kHex[c & 0xf];
        } else {
            field += g_ascii_tolower(static_cast<char>(c));
        }
    }
    return field;
}

std::string readAll(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        throw store::FileError(errno, "lire", path);
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            throw store::FileError(error, "lire", path);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

} // namespace

std::filesystem::path HostKeyStore::defaultPath() {
    return std::filesystem::path(g_get_user_data_dir()) / "Vyr Corvenshale" / "known_hosts";
}

HostKeyStore::Verdict HostKeyStore::check(const std::string& host, const std::string& keyType,
                                          const std::string& keyBase64) const {
    const std::string name = fieldOf(host);
    std::lock_guard guard(fileLock());
    const std::string contents = readAll(path_);
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string lineHost, lineType, lineKey;
        if (!(fields >> lineHost >> lineType >> lineKey) || lineHost != name)
            continue;
        return lineType == keyType && lineKey == keyBase64 ? Verdict::trusted : Verdict::changed;
    }
    std::string updated = contents;
    if (!updated.empty() && updated.back() != '\n')
        updated += '\n';
    updated += name + ' ' + keyType + ' ' + keyBase64 + '\n';
    store::replaceFile(path_, updated);
    return Verdict::recorded;
}

} // namespace vyr::ssh
