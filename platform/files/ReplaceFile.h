#pragma once

#include <filesystem>
#include <string_view>

namespace vyr::files {

// Replaces `target` with `bytes` so that it is never left half-written, even by a power cut:
// creates the target's folder, writes the sibling "<target>.tmp" as a new owner-only (0600) file
// (whatever was at that name, a symbolic link included, is removed, never written through),
// flushes it to disk, renames it over the target and flushes the folder.
// Throws FileError for the step that failed; a failure leaves the target as it was.
void replaceFile(const std::filesystem::path& target, std::string_view bytes);

} // namespace vyr::files
