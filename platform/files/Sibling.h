#pragma once

#include "platform/UniqueFd.h"

#include <chrono>
#include <filesystem>

namespace vyr::files {

// How long a writer waits for another to finish before it fails. A writer holds the lock for one
// write of a small file and two flushes: milliseconds, and well under a second on a busy disk.
// The wait runs on the main thread when the store saves, so it stays short enough to read as a
// pause, not a frozen program, while a stopped or hung copy holds the lock.
inline constexpr std::chrono::seconds kSiblingPatience{3};

// "<target>.tmp": the sibling through which `target` is replaced.
std::filesystem::path siblingOf(const std::filesystem::path& target);

// A sibling claimed for one writer: the writers' lock on its folder, and the sibling open for writing.
struct ClaimedSibling {
    UniqueFd folderLock;
    UniqueFd file;
};

// Claims the sibling `sibling` for this writer alone and gives it open for writing, empty.
// Writers in any process that replace a file in the same folder take one exclusive lock on that
// folder, which every writer can open, and hold it from before the sibling's first byte until it
// has been renamed over its target: no writer can then rename or empty another's half-written
// sibling. Under the lock, whatever sits at the name is nobody's work in progress: a leftover of a
// writer that was killed or ran as another user, a link, a FIFO. It is removed, never opened, and
// the sibling is made anew. Waits kSiblingPatience at most for another writer's lock.
// Throws FileError.
ClaimedSibling claimSibling(const std::filesystem::path& sibling);

// Puts the claimed and written sibling in the target's place: owner-only (0600) whatever the
// umask, flushed to disk, renamed over the target, and the rename flushed with the folder.
// Throws FileError; a failure leaves the target as it was and the sibling in place, still claimed.
void commitSibling(const ClaimedSibling& claimed, const std::filesystem::path& sibling,
                   const std::filesystem::path& target);

} // namespace vyr::files
