#include "tests/ssh/support/TestHostKey.h"

#include <stdexcept>

namespace vyr::testing {

TestHostKey TestHostKey::generate(ssh_keytypes_e type) {
    ssh_key key = nullptr;
    if (ssh_pki_generate(type, type == SSH_KEYTYPE_RSA ? 2048 : 0, &key) != SSH_OK)
        throw std::runtime_error("ssh_pki_generate failed");
    TestHostKey result;
    char* text = nullptr;
    if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) != SSH_OK) {
        ssh_key_free(key);
        throw std::runtime_error("ssh_pki_export_privkey_base64 failed");
    }
    result.privateBase64 = text;
    ssh_string_free_char(text);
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
