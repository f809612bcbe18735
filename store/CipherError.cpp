#include "store/CipherError.h"

#include <string>

namespace vyr::store {

CipherError::CipherError(std::int32_t status)
    : std::runtime_error("Le trousseau macOS (Keychain) est indisponible (code " + std::to_string(status) +
                         ") : impossible de chiffrer le mot de passe."),
      status_(status) {}

} // namespace vyr::store
