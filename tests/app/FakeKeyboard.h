#pragma once

#include <string_view>

namespace vyr::testing {

// Types into the focused window through XTest, as a user's keyboard would: printable ASCII,
// with Shift where the keymap wants it, and "\r" as Return.
void typeText(std::string_view text);

} // namespace vyr::testing
