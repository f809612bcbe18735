#pragma once

#include <filesystem>

namespace vyr::files {

// Creates `folder` owner-only (0700) whatever the umask, as the owner-only files it is made to
// hold, and the missing folders above it as the umask allows but never writable by group or
// others (0755 at most): none of them may let another user rename a file of ours away or put
// one in its place. Folders that exist already are left as they are. Throws FileError.
void createPrivateFolder(const std::filesystem::path& folder);

} // namespace vyr::files
