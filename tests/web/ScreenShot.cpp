#include "tests/web/ScreenShot.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>

namespace vyr::testing {

std::filesystem::path testOutputFolder(const std::string& name) {
    const char* output = std::getenv("VYR_TEST_OUTPUT");
    const std::filesystem::path folder =
        std::filesystem::path(output && *output ? output : std::filesystem::temp_directory_path().c_str()) /
        name;
    std::filesystem::create_directories(folder);
    return folder;
}

bool writeScreenArea(const GdkRectangle& area, const std::filesystem::path& file) {
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y, area.width, area.height);
    if (!shot)
        return false;
    const bool saved = gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return saved;
}

} // namespace vyr::testing
