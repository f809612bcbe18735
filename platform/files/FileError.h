#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace vyr::files {

// A failed file operation: keeps errno in code(), and what() says in one French sentence what
// failed on which file and why: "Impossible d'écrire « <path> » : <system's reason>.".
class FileError : public std::system_error {
  public:
    // `action` completes "Impossible de ...", e.g. "écrire", "renommer" (elided before a vowel).
    FileError(int errnum, const std::string& action, const std::filesystem::path& path);
    // With a reason of our own where the system has none.
    FileError(int errnum, const std::string& action, const std::filesystem::path& path,
              const std::string& reason);

    // Only our sentence: std::system_error's own what() would append the reason a second time.
    const char* what() const noexcept override { return message.c_str(); }

  private:
    std::string message;
};

} // namespace vyr::files
