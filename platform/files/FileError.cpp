#include "platform/files/FileError.h"

#include <glib.h>

#include <string_view>

namespace vyr::files {

namespace {

bool startsWithVowel(std::string_view word) {
    for (std::string_view vowel : {"a", "e", "i", "o", "u", "y", "é", "è", "ê", "â", "î", "ô"})
        if (word.starts_with(vowel))
            return true;
    return false;
}

std::string describe(const std::string& action, const std::filesystem::path& path,
                     const std::string& reason) {
    return std::string(startsWithVowel(action) ? "Impossible d'" : "Impossible de ") + action + " « " +
           path.string() + " » : " + reason + ".";
}

} // namespace

// g_strerror() gives the system's text in the user's language where it has one, in UTF-8.
FileError::FileError(int errnum, const std::string& action, const std::filesystem::path& path)
    : FileError(errnum, action, path, g_strerror(errnum)) {}

FileError::FileError(int errnum, const std::string& action, const std::filesystem::path& path,
                     const std::string& reason)
    : std::system_error(errnum, std::generic_category()), message(describe(action, path, reason)) {}

} // namespace vyr::files
