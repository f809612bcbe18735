#pragma once

// The X clipboard as another program sees it, through xclip: what a user's other applications
// get when they paste.

#include <optional>
#include <string>

namespace vyr::testing {

// Puts `text` on the clipboard from another process, which keeps serving it until some client
// takes the clipboard; false when xclip failed or the text never showed to a reader.
bool setClipboardFromOtherClient(const std::string& text);

// The clipboard's text as another process reads it; none when it has no text to give.
std::optional<std::string> clipboardSeenByOtherClient();

} // namespace vyr::testing
