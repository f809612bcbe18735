#pragma once

#include "platform/tasks/Task.h"
#include "store/ConnectionEntry.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vyr::store {

// Reads the transfer file at `file`, checks its header, opens its payload with `passphrase` (as
// typed, any length) and returns its connections in file order, possibly none. Runs off the main
// thread; await it on the main loop. Every refusal of the file is an InvalidDataError with the
// text the user sees; a failed key derivation is the TransferFailure of deriveKey.
tasks::Task<std::vector<ConnectionEntry>> importConnections(std::filesystem::path file,
                                                            std::string passphrase);

} // namespace vyr::store
