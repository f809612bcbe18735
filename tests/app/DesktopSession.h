#pragma once

// The application as a desktop session sees it: the real GtkApplication registered on the
// sandbox's session bus, real X key events through XTest, the pages' posted messages, and
// pictures of whole windows taken from the screen.

#include "app/Application.h"
#include "tests/app/AppHarness.h"
#include "tests/web/ScreenShot.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vyr::testing {

// The process's one application, registered (its start-up has run: menus, actions, accelerators),
// never run: tests iterate the main loop themselves.
app::Application& registeredApplication();

// A controller whose page windows belong to the registered application, which serves its menus.
class AppSession : public AppHarness {
  public:
    AppSession();
    ~AppSession();

    GtkApplication* gtkApplication() const;
    // A shell page for the connection key `key`, loaded and shown.
    std::shared_ptr<web::WebPage> openShellPage(const std::string& key, const std::string& title);
};

// Waits until `window` is the active toplevel.
bool waitUntilKey(GtkWindow* window);
bool isIconified(GtkWindow* window);

// Presses `keys` (GDK key values, which are X key symbols) in order and releases them in reverse,
// through XTest.
void pressChord(std::initializer_list<guint> keys);

// Shows "bonjour-vyr" on a line of a shell page's terminal and selects the word with a real
// double click; false when the line never showed or the word never got selected.
bool selectTerminalWord(web::WebPage& shell);

// The messages that a page posts on "vyrSend" from now on, as {"name", args}.
class PostedMessages {
  public:
    explicit PostedMessages(web::WebPage& page);
    ~PostedMessages();
    PostedMessages(const PostedMessages&) = delete;
    PostedMessages& operator=(const PostedMessages&) = delete;

    const std::vector<nlohmann::json>& all() const { return *messages; }
    // The arguments of those named `name`, in order.
    std::vector<nlohmann::json> named(const std::string& name) const;

  private:
    GRef<WebKitUserContentManager> manager;
    gulong handler = 0;
    std::shared_ptr<std::vector<nlohmann::json>> messages;
};

// Writes a picture of the screen around the visible toplevels (frames, menus and dialogs
// included) to `file`; false when it could not.
bool writeScreenPicture(const std::filesystem::path& file);

} // namespace vyr::testing
