#pragma once

#include <cstddef>

namespace vyr::store {

// What an import did: connections added, and connections skipped as already present.
struct ImportCounts {
    std::size_t added = 0;
    std::size_t skipped = 0;

    bool operator==(const ImportCounts&) const = default;
};

} // namespace vyr::store
