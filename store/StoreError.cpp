#include "store/StoreError.h"

namespace vyr::store {

namespace {
const char* textOf(StoreError::Kind kind) {
    switch (kind) {
    case StoreError::Kind::notFound:
        return "Connexion à modifier introuvable.";
    }
    return "";
}
} // namespace

StoreError::StoreError(Kind kind) : std::runtime_error(textOf(kind)), kind_(kind) {}

} // namespace vyr::store
