#pragma once

#include <libssh/libssh.h>

#include <string>

namespace vyr::testing {

// A server host key kept as text, so that every server (and every test) imports its own copy.
class TestHostKey {
  public:
    static TestHostKey generate(ssh_keytypes_e type = SSH_KEYTYPE_ED25519);

    // A new key object holding the private key; the caller owns it.
    ssh_key importPrivate() const;
    // The public key as the client side sees it: its type name and base64 blob.
    std::string typeName() const { return typeName_; }
    std::string publicBase64() const { return publicBase64_; }

  private:
    std::string privateBase64;
    std::string typeName_;
    std::string publicBase64_;
};

} // namespace vyr::testing
