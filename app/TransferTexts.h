#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <glib.h>

namespace vyr::app {

// The transfer file's extension, the only one the export writes and the import accepts.
inline constexpr const char* kTransferExtension = "zqf";

// Whether the file's extension, lower-cased, is the transfer extension.
bool hasTransferExtension(const std::filesystem::path& file);

// The file itself when it has the transfer extension, else the file with it appended
// ("liste.txt" becomes "liste.txt.zqf").
std::filesystem::path withTransferExtension(const std::filesystem::path& file);

// "Vyr_Corvenshale_" and the local date of `now` as yyyyMMdd, with the transfer extension.
std::string suggestedExportName(GDateTime* now);

// What the export reports: `written` connections, `withoutPassword` of them without their
// password, saved to `file`.
std::string exportSummary(std::size_t written, std::size_t withoutPassword,
                          const std::filesystem::path& file);

// What the import reports: `added` connections, `skipped` as already present.
std::string importSummary(std::size_t added, std::size_t skipped);

// The warning for a file whose extension is not the transfer extension.
std::string rejectedExtensionText();

} // namespace vyr::app
