#pragma once

#include <filesystem>
#include <string>

namespace vyr::ssh {

// The host-key trust store: a known-hosts file of our own, one line per host,
// "<host> <key type> <base64 key>", trusted on first use. Forgetting a host is deleting its line.
class HostKeyStore {
  public:
    enum class Verdict { trusted, recorded, changed };

    explicit HostKeyStore(std::filesystem::path path) : path_(std::move(path)) {}

    // "known_hosts" beside the data file, in the folder "Vyr Corvenshale" of the user's data folder.
    static std::filesystem::path defaultPath();

    // Checks the key that `host` presented: `trusted` when it is the recorded one, `recorded`
    // when the host was unknown and its key has now been written down, `changed` when another
    // key is recorded for it (the file is left alone). Hosts compare without regard to ASCII case.
    // Throws files::FileError when the file cannot be read or written.
    Verdict check(const std::string& host, const std::string& keyType, const std::string& keyBase64) const;

    const std::filesystem::path& path() const noexcept { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace vyr::ssh
