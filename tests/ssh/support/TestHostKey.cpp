#include "tests/ssh/support/TestHostKey.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace vyr::testing {

namespace {
std::atomic<int> nextFile{0};
} // namespace

TestHostKey TestHostKey::generate(ssh_keytypes_e type) {
    ssh_key key = nullptr;
    if (ssh_pki_generate(type, type == SSH_KEYTYPE_RSA ? 2048 : 0, &key) != SSH_OK)
        throw std::runtime_error("ssh_pki_generate failed");
    TestHostKey result;
    // Through a file: libssh's own export to text reads past the end of its buffer.
    const auto file = std::filesystem::temp_directory_path() /
                      ("vyr-host-key-" + std::to_string(::getpid()) + "-" + std::to_string(nextFile++));
    const int exported = ssh_pki_export_privkey_file(key, nullptr, nullptr, nullptr, file.c_str());
    std::ifstream in(file);
    result.privateBase64.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(file);
    if (exported != SSH_OK || result.privateBase64.empty()) {
        ssh_key_free(key);
        throw std::runtime_error("ssh_pki_export_privkey_file failed");
    }
    char* text = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &text) != SSH_OK) {
        ssh_key_free(key);
        throw std::runtime_error("ssh_pki_export_pubkey_base64 failed");
    }
    result.publicBase64_ = text;
    ssh_string_free_char(text);
    result.typeName_ = ssh_key_type_to_char(ssh_key_type(key));
    ssh_key_free(key);
    return result;
}

ssh_key TestHostKey::importPrivate() const {
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(privateBase64.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK)
        throw std::runtime_error("ssh_pki_import_privkey_base64 failed");
    return key;
}

} // namespace vyr::testing
