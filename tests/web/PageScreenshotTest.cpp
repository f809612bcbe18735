#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vyr::testing {
namespace {

using nlohmann::json;
using web::WebPage;
namespace fs = std::filesystem;

// Answers the pages' requests with sample data, as the controller would, and applies "win:fit".
class SampleDispatcher : public RecordingDispatcher {
  public:
    tasks::Task<std::optional<json>> handleRequest(std::string name, json args,
                                                   std::shared_ptr<WebPage> page) override {
        requests.push_back({name, args});
        if (name == "app:info")
            co_return json{{"version", "1.0.0"}};
        if (name == "conn:load")
            co_return json::array({
                json{{"key", "prod.exemple.fr\x01"
                             "deploy\x01"
                             "false"},
                     {"host", "prod.exemple.fr"},
                     {"username", "deploy"},
                     {"useRoot", false},
                     {"status", "online"}},
                json{{"key", "192.168.1.20\x01"
                             "admin\x01"
                             "true"},
                     {"host", "192.168.1.20"},
                     {"username", "admin"},
                     {"useRoot", true},
                     {"status", "offline"}},
                json{{"key", "sauvegarde.local\x01"
                             "backup\x01"
                             "false"},
                     {"host", "sauvegarde.local"},
                     {"username", "backup"},
                     {"useRoot", false},
                     {"status", "error"}},
            });
        if (name == "manage:init")
            co_return json{{"modify", true},
                           {"host", "prod.exemple.fr"},
                           {"username", "deploy"},
                           {"password", "secret"},
                           {"useRoot", false}};
        if (name == "passphrase:init")
            co_return json{{"title", "Exporter les données"},
                           {"message", "Choisissez une phrase secrète pour protéger le fichier exporté."},
                           {"confirm", true},
                           {"minLength", 8}};
        if (name == "shell:init")
            co_return json{{"title", "deploy@prod.exemple.fr"}, {"status", "online"}};
        co_return std::nullopt;
    }

    void handleSend(const std::string& name, const json& args,
                    const std::shared_ptr<WebPage>& page) override {
        sends.push_back({name, args});
        if (name == "win:fit" && !args.empty() && args[0].is_number())
            page->fitHeight(args[0].get<double>());
        if (name == "shell:ready") {
            const std::string banner = "\x1b[1;32mdeploy@prod\x1b[0m:\x1b[1;34m~\x1b[0m$ ls\r\n"
                                       "journal.txt  projets  sauvegardes\r\n"
                                       "\x1b[1;32mdeploy@prod\x1b[0m:\x1b[1;34m~\x1b[0m$ ";
            page->enqueueShellOutput(
                std::span(reinterpret_cast<const std::uint8_t*>(banner.data()), banner.size()));
        }
    }
};

bool writeSnapshot(WebPage& page, const fs::path& file) {
    struct Outcome {
        bool done = false;
        bool written = false;
        fs::path file;
    };
    auto outcome = std::make_shared<Outcome>();
    outcome->file = file;
    webkit_web_view_get_snapshot(
        page.webView(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Outcome>> holder(static_cast<std::shared_ptr<Outcome>*>(data));
            Outcome& out = **holder;
            out.done = true;
            cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            if (!surface)
                return;
            out.written = cairo_surface_write_to_png(surface, out.file.c_str()) == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy(surface);
        },
        new std::shared_ptr<Outcome>(outcome));
    spinUntil([&] { return outcome->done; });
    return outcome->written;
}

struct PageCase {
    const char* file;
    WebPage::Kind kind;
    double width;
    double height;
};

TEST(PageScreenshotTest, EachPageRendersWithSampleData) {
    const fs::path resources = VYR_BUILT_RESOURCES;
    if (!fs::exists(resources / "renderer" / "index.html"))
        GTEST_SKIP() << "the pages are not in " << resources
                     << " yet (cmake/Resources.cmake copies them there)";
    ensureGtk();
    const char* output = std::getenv("VYR_TEST_OUTPUT");
    const fs::path folder = fs::path(output && *output ? output : fs::temp_directory_path().c_str()) / "web";
    fs::create_directories(folder);

    auto dispatcher = std::make_shared<SampleDispatcher>();
    const PageCase cases[] = {
        {"index.html", WebPage::Kind::main(), 640, 174},
        {"manage.html", WebPage::Kind::manage(), 800, 369},
        {"passphrase.html", WebPage::Kind::passphrase(), 420, 262},
        {"shell.html",
         WebPage::Kind::shell("prod.exemple.fr\x01"
                              "deploy\x01"
                              "false"),
         900, 560},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.file);
        auto page = WebPage::create({std::make_shared<web::Resources>(resources), dispatcher}, c.kind,
                                    c.kind.value() == WebPage::Kind::Case::shell, "Vyr Corvenshale", c.width,
                                    c.height);
        ASSERT_TRUE(loadAndWait(*page, c.file));
        page->window().makeKeyAndOrderFront();    // sheets are shown by their parent in the application
        spinFor(std::chrono::milliseconds(1500)); // requests answered, fonts and terminal drawn
        EXPECT_EQ(evaluate(*page, "return typeof window.__vyrEmit;"), json("function"));
        const fs::path file = folder / (fs::path(c.file).stem().string() + ".png");
        EXPECT_TRUE(writeSnapshot(*page, file)) << file;
    }
    // The main page asked for its list.
    EXPECT_TRUE(std::any_of(dispatcher->requests.begin(), dispatcher->requests.end(),
                            [](const RecordedCall& call) { return call.name == "conn:load"; }));
}

} // namespace
} // namespace vyr::testing
