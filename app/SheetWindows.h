#pragma once

#include "web/VyrWindow.h"

#include <functional>
#include <memory>

namespace vyr::app {

// Document-modal windows: a sheet blocks only its parent window. The parent and its sheets share
// a window group of their own, so other windows of the application stay usable.

// Puts `window` in a window group of its own (once) and gives that group.
GtkWindowGroup* ownWindowGroup(GtkWindow* window);

// Shows `sheet` over `parent`, centred on it and modal to it. `completion` runs once, when the
// sheet is ended.
void beginSheet(web::VyrWindow& parent, web::VyrWindow& sheet, std::function<void()> completion);

// Ends the sheet `sheet` shown over `parent`: its completion runs. Nothing happens when `sheet` is
// not a sheet of `parent` (any more).
void endSheet(web::VyrWindow& parent, web::VyrWindow& sheet);

// Whether `sheet` is shown as a sheet, over any window.
bool isPresentedSheet(const web::VyrWindow& sheet);

} // namespace vyr::app
