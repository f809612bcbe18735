#pragma once

#include <gdk/gdk.h>

#include <filesystem>
#include <string>

namespace vyr::testing {

// The folder `name` under $VYR_TEST_OUTPUT (else under the temporary folder), created.
std::filesystem::path testOutputFolder(const std::string& name);

// Saves what the screen shows in `area` (screen coordinates) as a PNG file.
bool writeScreenArea(const GdkRectangle& area, const std::filesystem::path& file);

} // namespace vyr::testing
