// The known-hosts reader on any file: a host it does not know is recorded by one appended line
// and then trusted, a known one is trusted or refused, and a refusal leaves the file unchanged.
// The first input bytes up to a NUL name the host; the rest is the file.

#include "fuzz/FuzzSupport.h"
#include "ssh/HostKeyStore.h"

#include <cstddef>
#include <cstdint>

using namespace vyr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    if (split == std::string::npos)
        return 0;
    const std::string host = input.substr(0, split);
    const std::string contents = input.substr(split + 1);

    const auto file = fuzz::scratch() / "known_hosts";
    fuzz::writeFile(file, contents);
    const ssh::HostKeyStore store(file);
    const auto verdict = store.check(host, "ssh-ed25519", "AAAAfuzzKey");
    const auto after = fuzz::readFile(file);
    switch (verdict) {
    case ssh::HostKeyStore::Verdict::recorded:
        fuzz::check(after.starts_with(contents) && after.size() > contents.size() && after.back() == '\n',
                    "recording did more than append a line");
        fuzz::check(store.check(host, "ssh-ed25519", "AAAAfuzzKey") == ssh::HostKeyStore::Verdict::trusted,
                    "a recorded key is not trusted");
        fuzz::check(store.check(host, "ssh-ed25519", "AAAAother") == ssh::HostKeyStore::Verdict::changed,
                    "another key for a recorded host is not refused");
        break;
    case ssh::HostKeyStore::Verdict::trusted:
    case ssh::HostKeyStore::Verdict::changed:
        fuzz::check(after == contents, "a known host changed the file");
        break;
    }
    return 0;
}
