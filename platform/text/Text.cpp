#include "platform/text/Text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

namespace vyr::text {

namespace {

// The strings reaching ICU are already valid UTF-8 or get U+FFFD for invalid bytes.
icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status))
        throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

std::string normalize(const icu::Normalizer2* normalizer, std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    auto result = normalizer->normalize(toUnicode(s), status);
    check(status, "normalization");
    return toUtf8(result);
}

const icu::Normalizer2* nfcInstance() {
    UErrorCode status = U_ZERO_ERROR;
    auto* n = icu::Normalizer2::getNFCInstance(status);
    check(status, "NFC");
    return n;
}

} // namespace

bool isWhitespaceOrNewline(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_Z_MASK) != 0;
}

std::string trimmed(std::string_view s) {
    std::string valid = decodeUtf8Lossy(s);
    const auto* bytes = reinterpret_cast<const uint8_t*>(valid.data());
    const auto length = static_cast<int32_t>(valid.size());

    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!isWhitespaceOrNewline(static_cast<char32_t>(c)))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (!isWhitespaceOrNewline(static_cast<char32_t>(c)))
            break;
        end = previous;
    }
    return valid.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::string lowercased(std::string_view s) {
    // The root locale gives the default case mapping, with its contextual final sigma.
    return toUtf8(toUnicode(s).toLower(icu::Locale::getRoot()));
}

std::string canonicalKey(std::string_view s) {
    return normalize(nfcInstance(), s);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    return a == b || canonicalKey(a) == canonicalKey(b);
}

std::string nfkc(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    auto* normalizer = icu::Normalizer2::getNFKCInstance(status);
    check(status, "NFKC");
    return normalize(normalizer, s);
}

std::size_t graphemeCount(std::string_view s) {
    std::string valid = decodeUtf8Lossy(s);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> text(
        utext_openUTF8(nullptr, valid.data(), static_cast<int64_t>(valid.size()), &status), &utext_close);
    check(status, "utext");
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    check(status, "break iterator");
    breaks->setText(text.get(), status);
    check(status, "break iterator text");

    std::size_t count = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    int64_t i = 0;
    while (i < length) {
        int64_t start = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(data, i, length, c);
        if (c == 0xFFFD)
            out.append("\xEF\xBF\xBD");
        else
            out.append(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

} // namespace vyr::text
