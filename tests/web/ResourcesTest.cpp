#include "web/Resources.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace vyr::testing {
namespace {

TEST(ResourcesTest, TheBridgeIsReadOnceAndIsEmptyWhenMissingOrNotText) {
    TempDir temp;
    writeFile(temp / "bridge.js", "window.x = 'é';");
    const web::Resources resources(temp.path());
    EXPECT_EQ(resources.bridgeScriptSource(), "window.x = 'é';");
    writeFile(temp / "bridge.js", "changed");
    EXPECT_EQ(resources.bridgeScriptSource(), "window.x = 'é';"); // kept from the first read

    TempDir notText;
    writeFile(notText / "bridge.js", "window.x = '\xff';");
    EXPECT_EQ(web::Resources(notText.path()).bridgeScriptSource(), "");

    TempDir missing;
    EXPECT_EQ(web::Resources(missing.path()).bridgeScriptSource(), "");
}

} // namespace
} // namespace vyr::testing
