#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace vyr::store {

// A failed file operation: keeps errno, and says in French what failed on which file.
class FileError : public std::system_error {
  public:
    // `action` completes "Impossible de ...", e.g. "écrire", "renommer".
    FileError(int errnum, const std::string& action, const std::filesystem::path& path);
};

} // namespace vyr::store
