#pragma once

#include "platform/tasks/Task.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vyr::app {

// The desktop's own file dialogs (through its portal when there is one, GTK's dialog otherwise),
// modal on `parent`, offering only transfer files. Each gives the chosen file, or none when the
// user cancelled.

// Asks where to save, starting in `folder` (when given) with `suggestedName`; asks before
// replacing a file.
tasks::Task<std::optional<std::filesystem::path>>
chooseFileToSave(GtkWindow* parent, std::string title, std::optional<std::filesystem::path> folder,
                 std::string suggestedName);

// Asks for one file to open.
tasks::Task<std::optional<std::filesystem::path>> chooseFileToOpen(GtkWindow* parent, std::string title);

} // namespace vyr::app
