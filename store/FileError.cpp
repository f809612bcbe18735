#include "store/FileError.h"

#include <glib.h>

#include <string_view>

namespace vyr::store {

namespace {

bool startsWithVowel(std::string_view word) {
    for (std::string_view vowel : {"a", "e", "i", "o", "u", "y", "é", "è", "ê", "â", "î", "ô"})
        if (word.starts_with(vowel))
            return true;
    return false;
}

std::string describe(int errnum, const std::string& action, const std::filesystem::path& path) {
    // g_strerror() gives the system's text in the user's language where it has one, in UTF-8.
    return std::string(startsWithVowel(action) ? "Impossible d'" : "Impossible de ") + action + " « " +
           path.string() + " » : " + g_strerror(errnum) + ".";
}

} // namespace

FileError::FileError(int errnum, const std::string& action, const std::filesystem::path& path)
    : std::system_error(errnum, std::generic_category()), message(describe(errnum, action, path)) {}

} // namespace vyr::store
