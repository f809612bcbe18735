#pragma once

#include <string_view>

namespace vyr::testing {

// Types into the focused window through XTest, as a user's keyboard would: printable ASCII,
// with Shift where the keymap wants it, "\r" as Return and "\t" as Tab.
void typeText(std::string_view text);
// Presses and releases one key, given by its X keysym (e.g. XK_Tab), with Shift held if asked.
void pressKey(unsigned long keysym, bool shifted = false);

} // namespace vyr::testing
