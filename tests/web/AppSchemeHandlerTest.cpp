#include "web/AppSchemeHandler.h"
#include "tests/support/TempDir.h"
#include "tests/web/PageHarness.h"
#include "web/UrlError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vyr::testing {
namespace {

using web::AppSchemeHandler;
namespace fs = std::filesystem;

// A resource folder with one file of each kind, a folder beside the two served ones, a secret at
// its top and one outside it, and links that stay inside or lead out.
class AppSchemeHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = temp / "resources";
        fs::create_directories(root / "renderer");
        fs::create_directories(root / "assets" / "sub");
        fs::create_directories(root / "images");
        fs::create_directories(temp / "outside");
        writeFile(root / "bridge.js", "bridge");
        writeFile(root / "secret.txt", "secret at the top");
        writeFile(temp / "outside" / "passwd.txt", "secret outside");
        writeFile(root / "renderer" / "index.html", "<p>index</p>");
        writeFile(root / "renderer" / "a b.html", "<p>space</p>");
        writeFile(root / "renderer" / "100%.css", "p{}");
        writeFile(root / "renderer" / "%00.html", "literal");
        writeFile(root / "assets" / "x.css", "body{}");
        writeFile(root / "assets" / "font.WOFF2", "wOF2");
        writeFile(root / "assets" / "image.svg", "<svg/>");
        writeFile(root / "assets" / "image.png", "\x89PNG");
        writeFile(root / "assets" / "notes.txt", "notes");
        writeFile(root / "assets" / "data.json", "{}");
        writeFile(root / "assets" / "noext", "raw");
        writeFile(root / "images" / "logo.png", "\x89PNG");
        fs::create_symlink("x.css", root / "assets" / "inside-link.css");
        fs::create_symlink("../renderer/index.html", root / "assets" / "page-link.html");
        fs::create_symlink("../../outside/passwd.txt", root / "assets" / "escape.css");
        fs::create_symlink("../secret.txt", root / "renderer" / "top-link.txt");
        fs::create_symlink("../../outside", root / "renderer" / "linkdir");
        fs::create_symlink("..", root / "assets" / "up");
        ASSERT_EQ(mkfifo((root / "assets" / "pipe.css").c_str(), 0600), 0);
    }

    TempDir temp;
    fs::path root;
};

struct Case {
    const char* uri;
    int code;
    const char* mimeType;
    const char* encoding; // nullptr: none
    const char* bytes;    // nullptr: not checked
};

TEST_F(AppSchemeHandlerTest, ServesOnlyBelowTheTwoFoldersWithTheTypesOfTheTable) {
    constexpr int kNoPermission = web::kUrlErrorNoPermissionsToReadFile;
    constexpr int kMissing = web::kUrlErrorFileDoesNotExist;
    const Case cases[] = {
        {"app://local/renderer/index.html", 0, "text/html", "utf-8", "<p>index</p>"},
        {"app://local/assets/font.WOFF2", 0, "font/woff2", nullptr, "wOF2"},
        {"app://local/assets/image.svg", 0, "image/svg+xml", "utf-8", "<svg/>"},
        {"app://local/assets/image.png", 0, "image/png", nullptr, nullptr},
        {"app://local/assets/x.css", 0, "text/css", "utf-8", "body{}"},
        {"app://local/assets/notes.txt", 0, "application/octet-stream", nullptr, "notes"},
        {"app://local/assets/data.json", 0, "application/octet-stream", nullptr, "{}"},
        {"app://local/assets/noext", 0, "application/octet-stream", nullptr, "raw"},
        // Decoded twice: %2520 names a space; a lone % after the first decoding is kept as is.
        {"app://local/renderer/a%2520b.html", 0, "text/html", "utf-8", "<p>space</p>"},
        {"app://local/renderer/100%25.css", 0, "text/css", "utf-8", "p{}"},
        {"app://local/renderer/%2500.html", 0, "text/html", "utf-8", "literal"},
        // An escaped NUL never decodes: the name stays as written.
        {"app://local/renderer/%00.html", 0, "text/html", "utf-8", "literal"},
        // The host, the query and the fragment are not looked at.
        {"app://elsewhere/assets/x.css", 0, "text/css", "utf-8", "body{}"},
        {"app://local/renderer/index.html?x=1&y=../../secret.txt#frag", 0, "text/html", "utf-8", nullptr},
        {"app://local//renderer//index.html", 0, "text/html", "utf-8", nullptr},
        {"app://local/assets%2fx.css", 0, "text/css", "utf-8", "body{}"},
        // No component, or a first component other than the two folders.
        {"app://local/", kNoPermission, "", nullptr, nullptr},
        {"app://local", kNoPermission, "", nullptr, nullptr},
        {"app://local///", kNoPermission, "", nullptr, nullptr},
        {"app://local/images/logo.png", kNoPermission, "", nullptr, nullptr},
        {"app://local/bridge.js", kNoPermission, "", nullptr, nullptr},
        {"app://local/Renderer/index.html", kNoPermission, "", nullptr, nullptr},
        // Dot segments, however encoded.
        {"app://local/renderer/./index.html", kNoPermission, "", nullptr, nullptr},
        {"app://local/renderer/../secret.txt", kNoPermission, "", nullptr, nullptr},
        {"app://local/assets/sub/..", kNoPermission, "", nullptr, nullptr},
        {"app://local/renderer/%2e%2e/secret.txt", kNoPermission, "", nullptr, nullptr},
        {"app://local/renderer/%2E%2E/secret.txt", kNoPermission, "", nullptr, nullptr},
        {"app://local/renderer/%252e%252e/secret.txt", kNoPermission, "", nullptr, nullptr},
        {"app://local/renderer/.%2e/secret.txt", kNoPermission, "", nullptr, nullptr},
        // Encoded slashes inside a component.
        {"app://local/renderer/..%2fsecret.txt", kNoPermission, "", nullptr, nullptr},
        {"app://local/renderer/..%2Fsecret.txt", kNoPermission, "", nullptr, nullptr},
        {"app://local/renderer%2f..%2fsecret.txt", kNoPermission, "", nullptr, nullptr},
        {"app://local/renderer%252f..%252fsecret.txt", kNoPermission, "", nullptr, nullptr},
        {"app://local/assets/sub%2f..%2f..%2f..%2foutside%2fpasswd.txt", kNoPermission, "", nullptr, nullptr},
        // A backslash is part of a name here.
        {"app://local/renderer/..%5csecret.txt", kMissing, "", nullptr, nullptr},
        // Links: inside the two folders they are followed, out of them they are refused.
        {"app://local/assets/inside-link.css", 0, "text/css", "utf-8", "body{}"},
        {"app://local/assets/page-link.html", 0, "text/html", "utf-8", "<p>index</p>"},
        {"app://local/assets/escape.css", kNoPermission, "", nullptr, nullptr},
        {"app://local/renderer/top-link.txt", kNoPermission, "", nullptr, nullptr},
        {"app://local/renderer/linkdir/passwd.txt", kNoPermission, "", nullptr, nullptr},
        {"app://local/assets/up/secret.txt", kNoPermission, "", nullptr, nullptr},
        {"app://local/assets/up/images/logo.png", kNoPermission, "", nullptr, nullptr},
        // Folders, missing files and what is not a regular file.
        {"app://local/renderer/", kMissing, "", nullptr, nullptr},
        {"app://local/assets/sub", kMissing, "", nullptr, nullptr},
        {"app://local/renderer/missing.html", kMissing, "", nullptr, nullptr},
        {"app://local/assets/pipe.css", kMissing, "", nullptr, nullptr},
        {"", web::kUrlErrorBadUrl, "", nullptr, nullptr},
    };
    const AppSchemeHandler handler(std::make_shared<web::Resources>(root));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const web::SchemeAnswer answer = handler.serve(c.uri);
        EXPECT_EQ(answer.errorCode, c.code);
        EXPECT_EQ(answer.mimeType, c.mimeType);
        EXPECT_EQ(answer.textEncodingName,
                  c.encoding ? std::optional<std::string>(c.encoding) : std::nullopt);
        if (c.bytes)
            EXPECT_EQ(answer.bytes, c.bytes);
        if (c.code != 0)
            EXPECT_TRUE(answer.bytes.empty());
    }
}

TEST_F(AppSchemeHandlerTest, WithoutAResourceFolderEveryRequestIsABadUrl) {
    const AppSchemeHandler handler(nullptr);
    EXPECT_EQ(handler.serve("app://local/renderer/index.html").errorCode, web::kUrlErrorBadUrl);
}

TEST_F(AppSchemeHandlerTest, EveryRequestReadsItsFileAgain) {
    const AppSchemeHandler handler(std::make_shared<web::Resources>(root));
    EXPECT_EQ(handler.serve("app://local/assets/x.css").bytes, "body{}");
    writeFile(root / "assets" / "x.css", "body{color:red}");
    EXPECT_EQ(handler.serve("app://local/assets/x.css").bytes, "body{color:red}");
}

TEST(AppSchemeHandlerRules, EncodingNameFollowsTheMimeTypeNotTheExtension) {
    EXPECT_EQ(AppSchemeHandler::textEncodingNameFor("text/plain"), "utf-8");
    EXPECT_EQ(AppSchemeHandler::textEncodingNameFor("image/svg+xml"), "utf-8");
    EXPECT_EQ(AppSchemeHandler::textEncodingNameFor("application/octet-stream"), std::nullopt);
    EXPECT_EQ(AppSchemeHandler::textEncodingNameFor("font/woff2"), std::nullopt);
}

} // namespace
} // namespace vyr::testing
