#pragma once

#include <filesystem>

namespace vyr::files {

// Copies the regular file `from` (anything else is refused, never waited on) to the new
// owner-only (0600) file `to`, whatever the umask. Fails when anything
// exists at `to` (a planted link is never written through). Throws FileError; a failed copy
// removes what it had written.
void copyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `to` with a copy of `from` the way replaceFile() replaces a file: the copy is written
// to the sibling "<to>.tmp", claimed for this writer alone, flushed and renamed over `to`, so that
// `to` is always either what it was or one whole copy, even if the process is killed meanwhile or
// another process copies to it at the same time. Throws FileError; a failure leaves `to` as it
// was and removes the sibling.
void replaceWithCopy(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace vyr::files
