#pragma once

#include "platform/tasks/Task.h"
#include "store/ConnectionEntry.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vyr::store {

struct ExportCounts {
    std::size_t written = 0;         // always the number of entries given
    std::size_t withoutPassword = 0; // the entries marked undecryptable

    bool operator==(const ExportCounts&) const = default;
};

// Writes every entry, passwords included, to a transfer file at `destination`, encrypted under a
// key derived from `passphrase`. Runs off the main thread; await it on the main loop.
// Fails with TransferFailure for a pass phrase under 8 characters, an empty list, a failed random
// source or key derivation (nothing is written then), and passes on the errors of the JSON
// serialiser, the cipher and files::replaceFile (files::FileError); a failed write leaves any file already at
// `destination` as it was.
tasks::Task<ExportCounts> exportConnections(std::vector<ConnectionEntry> entries, std::string passphrase,
                                            std::string appVersion, std::filesystem::path destination);

// The "exportedAt" text of an export made at `time`: UTC, milliseconds, then four zeros, as in
// 2025-03-04T05:06:07.8910000Z.
std::string exportTimeText(std::chrono::system_clock::time_point time);

} // namespace vyr::store
