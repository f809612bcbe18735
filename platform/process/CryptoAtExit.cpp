#include "platform/process/CryptoAtExit.h"

#include <openssl/crypto.h>

namespace vyr {

void keepCryptoUntilExit() {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace vyr
