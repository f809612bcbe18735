#pragma once

// Byte strings are held in std::string; OpenSSL wants unsigned char pointers and int lengths.

#include <cstddef>
#include <string>
#include <string_view>

namespace vyr::store {

inline const unsigned char* bytesOf(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

inline unsigned char* bytesOf(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

// Callers keep sizes within INT_MAX (or slice their input).
inline int intSize(std::size_t size) {
    return static_cast<int>(size);
}

} // namespace vyr::store
