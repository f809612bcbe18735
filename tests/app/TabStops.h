#pragma once

// Where each Tab press puts the focus in a sheet, driven with the keyboard through XTest.

#include "tests/app/FlowTestSupport.h"

#include <string>
#include <vector>

namespace vyr::testing {

// Presses Tab twice round the sheet's stops, then Shift+Tab twice round, from the stop before the
// first of `forwards`: each press must land on the next stop and show it there (a focus ring or
// glow).
void expectEveryTabStopShowsTheFocus(const ShownSheet& sheet, const std::vector<std::string>& forwards);

} // namespace vyr::testing
