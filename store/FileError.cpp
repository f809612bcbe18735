#include "store/FileError.h"

#include <cstring>

namespace vyr::store {

namespace {
std::string describe(int errnum, const std::string& action, const std::filesystem::path& path) {
    return "Impossible de " + action + " « " + path.string() + " » : " + std::strerror(errnum) + ".";
}
} // namespace

FileError::FileError(int errnum, const std::string& action, const std::filesystem::path& path)
    : std::system_error(errnum, std::generic_category(), describe(errnum, action, path)) {}

} // namespace vyr::store
