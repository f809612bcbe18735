#include "ssh/HostKeyStore.h"

#include "platform/files/FileError.h"
#include "platform/files/RegularFile.h"
#include "platform/files/ReplaceFile.h"

#include <glib.h>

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
    // An empty field would vanish from its line; a lone "%" is no other host's field.
    if (host.empty())
        return "%";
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

// The file's lines, none when there is no file. Anything but a regular file is refused at once:
// a FIFO would block here, inside the lock that every connection takes.
std::string readAll(const std::filesystem::path& path) {
    try {
        return files::readRegularFile(path);
    } catch (const files::FileError& error) {
        if (error.code().value() == ENOENT)
            return {};
        throw;
    }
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
    files::replaceFile(path_, updated);
    return Verdict::recorded;
}

} // namespace vyr::ssh
