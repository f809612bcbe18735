#pragma once

#include "platform/UniqueFd.h"

#include <filesystem>

namespace vyr::files {

// "<target>.tmp": the sibling through which `target` is replaced.
std::filesystem::path siblingOf(const std::filesystem::path& target);

// Claims the sibling `sibling` for this writer alone and gives it open for writing, empty.
// Writers in any process that replace the same target share the one sibling name, so each holds
// an exclusive lock on the file at that name from before its first byte until it has been renamed
// over the target: no writer can then rename or empty another's half-written sibling. The lock
// lasts as long as the descriptor. Whatever sits at the name that is not a plain file of its own
// (a symbolic link, a FIFO, a file with a second name) is removed, never written through.
// Throws FileError.
UniqueFd claimSibling(const std::filesystem::path& sibling);

// Puts the claimed and written sibling in the target's place: owner-only (0600) whatever the
// umask, flushed to disk, renamed over the target, and the rename flushed with the folder.
// Throws FileError; a failure leaves the target as it was and the sibling in place, still claimed.
void commitSibling(const UniqueFd& file, const std::filesystem::path& sibling,
                   const std::filesystem::path& target);

} // namespace vyr::files
