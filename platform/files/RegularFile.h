#pragma once

#include "platform/UniqueFd.h"

#include <filesystem>
#include <string>

namespace vyr::files {

// Opens `path` for reading when it is a regular file. Anything else (a FIFO, a device, a folder)
// is refused at once, never waited on: opening or reading a FIFO blocks until a writer comes.
// Throws FileError (errno ENOENT when nothing is there).
UniqueFd openRegularFile(const std::filesystem::path& path);

// The whole content of the regular file `path`. Throws FileError.
std::string readRegularFile(const std::filesystem::path& path);

} // namespace vyr::files
