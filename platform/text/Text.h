#pragma once

// Unicode text helpers shared by the whole program. Texts are UTF-8 std::strings; ICU does the
// Unicode work.

#include <cstddef>
#include <string>
#include <string_view>

namespace vyr::text {

// True for the white-space-and-line-end set: general category Z (U+2028 and U+2029 included),
// U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);

// Removes leading and trailing characters of that set.
std::string trimmed(std::string_view s);

// Unicode default lower-casing, independent of the user's locale (so "I" never becomes a
// dotless i, and a final sigma becomes "ς").
std::string lowercased(std::string_view s);

// A form under which canonically equivalent texts are byte-equal (NFC): use it as the key of
// maps and sets, and to compare texts.
std::string canonicalKey(std::string_view s);
bool canonicallyEqual(std::string_view a, std::string_view b);

// Compatibility composition (NFKC).
std::string nfkc(std::string_view s);

// The number of user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view s);

// Decodes bytes as UTF-8, replacing each invalid sequence (each maximal ill-formed subpart)
// with U+FFFD. The result is valid UTF-8.
std::string decodeUtf8Lossy(std::string_view bytes);

} // namespace vyr::text
