#pragma once

// What the add/edit, export and import tests share: the windows the flows show (sheets and file
// choosers, found on screen as the user sees them), the answers a sheet page received, and the
// data file seeded and read through the real store.

#include "app/AppController.h"
#include "store/ConnectionModel.h"
#include "tests/app/AppHarness.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vyr::testing {

// A page window shown as a sheet over `parent`.
struct ShownSheet {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;

    std::string title() const;
    bool isShown() const;
    // The size of the page's view: the sheet's content size.
    std::pair<int, int> contentSize() const;
    // Runs a script in the sheet's page; see evaluate().
    std::optional<nlohmann::json> run(const std::string& script) const;
    // Waits until the expression holds in the page.
    bool waitFor(const std::string& expression) const;
    // From now on, records every answer that the page's requests receive (window.__answers, as
    // [name, answer] pairs), so that a test can read what the native side replied to a click.
    void recordAnswers() const;
    nlohmann::json answers() const;
    // Types into a field as the user would (value, then an input event).
    void type(const std::string& id, const std::string& text) const;
    void click(const std::string& id) const;
};

// Clicks the element `id` of the page in `view` with the XTest pointer, at its centre.
void clickWithPointer(WebKitWebView* view, const std::string& id);
// Where on the screen the middle of the element `id` of the view's page is.
std::optional<GdkPoint> screenPointOf(WebKitWebView* view, const std::string& id);

// The page window shown over `parent`, if any.
std::optional<ShownSheet> shownSheetOver(GtkWindow* parent);

// Waits for a message dialog, for longer than waitForAlert() does.
std::optional<ShownAlert> waitForAlertWithin(std::chrono::milliseconds limit);

// Waits for a page window shown over `parent`; its page has loaded and asked for its values once
// `ready` holds in it.
std::optional<ShownSheet> waitForSheet(GtkWindow* parent, const std::string& ready);

// The file chooser dialog that the flows' file dialogs show when the desktop has no portal.
struct ShownFileChooser {
    GtkWidget* dialog = nullptr;

    std::string title() const;
    GtkWindow* parent() const;
    bool isModal() const;
    GtkFileChooserAction action() const;
    std::string currentName() const;
    std::optional<std::filesystem::path> currentFolder() const;
    bool confirmsOverwrite() const;
    // The names of its filters, and whether its filter lets `name` through.
    std::vector<std::string> filterNames() const;
    bool filterAccepts(const std::string& name) const;
    // Chooses `file` (a name in its folder when saving) and presses the accept button.
    void choose(const std::filesystem::path& file) const;
    void cancel() const;
};

std::vector<ShownFileChooser> shownFileChoosers();
std::optional<ShownFileChooser> waitForFileChooser();

// The controller's tables as a "conn:load" would fill them from the data file: first key wins.
void fillLiveConnections(app::AppController& controller);

// A record with `password` encrypted by the controller's store.
store::ConnectionModel storedRecord(app::AppController& controller, std::string host, std::string username,
                                    const std::string& password, bool useRoot);

// The stored passwords, decrypted.
std::string decrypted(app::AppController& controller, const store::ConnectionModel& record);

// A started controller whose main window shows its list, over an empty data folder.
class FlowTest : public ::testing::Test {
  protected:
    void SetUp() override;

    app::AppController& controller() { return *app.controller; }
    web::WebPage& main() { return *app.controller->mainPage; }
    GtkWindow* mainWindow() { return main().window().gtkWindow(); }
    // The data file's bytes; "none" when there is no data file.
    std::string dataBytes() const;
    std::vector<store::ConnectionModel> records() { return controller().store->readModels(); }
    void seed(const std::vector<store::ConnectionModel>& models) { controller().store->save(models); }

    AppHarness app;
};

} // namespace vyr::testing
