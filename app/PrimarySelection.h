#pragma once

#include "platform/tasks/Task.h"

#include <string>

namespace vyr::app {

// The text of the X primary selection (what the user last selected, which a middle click pastes),
// empty when there is none or it is not text; asked of its owner without a loop of our own.
tasks::Task<std::string> primarySelectionText();

} // namespace vyr::app
