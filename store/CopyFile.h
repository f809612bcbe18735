#pragma once

#include <filesystem>

namespace vyr::store {

// Copies `from` to the new owner-only (0600) file `to`, whatever the umask. Fails when anything
// exists at `to` (a planted link is never written through). Throws FileError; a failed copy
// removes what it had written.
void copyFile(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace vyr::store
