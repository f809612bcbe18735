#pragma once

#include <filesystem>
#include <string_view>

namespace vyr::files {

// Replaces `target` with `bytes` so that it is never left half-written, even by a power cut or by
// another process replacing it at the same time: creates the target's folder when it is missing
// (createPrivateFolder()), claims the sibling "<target>.tmp" for this writer alone, waiting a few
// seconds at most for another writer (claimSibling()), writes it owner-only (0600), flushes it to disk,
// renames it over the target and flushes the folder. Throws FileError for the step that failed; a failure
// leaves the target as it was.
void replaceFile(const std::filesystem::path& target, std::string_view bytes);

} // namespace vyr::files
