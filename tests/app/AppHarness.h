#pragma once

// The real controller in process, under the sandbox's Xvfb, with the built pages and the
// sandbox's keyring: start it, drive its pages through script as a user does, and answer the
// alerts it shows.

#include "app/AppController.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vyr::testing {

// The pages as the build copied them.
std::shared_ptr<const web::Resources> builtResources();

// A visible message dialog, as the user sees it.
struct ShownAlert {
    GtkWidget* dialog = nullptr;
    GtkWindow* parent = nullptr; // transient parent; none for an application-modal alert
    GtkMessageType type = GTK_MESSAGE_OTHER;
    std::string title;
    std::string text;
    std::vector<std::string> buttons;

    // Clicks its only button.
    void pressOk() const;
};

// The message dialogs now shown, oldest first.
std::vector<ShownAlert> shownAlerts();
// Waits for a message dialog to be shown.
std::optional<ShownAlert> waitForAlert();

class AppHarness {
  public:
    AppHarness();
    ~AppHarness();
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    std::shared_ptr<app::AppController> controller;
    int terminations = 0;

    // start(), then waits until the main window shows its list page.
    bool startAndShowMain();

    // A page of the controller's, loaded with `html` (shown when its kind shows on load).
    std::shared_ptr<web::WebPage> openPage(web::WebPage::Kind kind, const std::string& html,
                                           double width = 560, double height = 420);

    // Posts a request from the page as its script would and returns at once; the answer is
    // collected in the page.
    int request(web::WebPage& page, const std::string& name,
                const nlohmann::json& args = nlohmann::json::array());
    // Whether request `id` was answered, and its answer (null for no value).
    bool answered(web::WebPage& page, int id);
    nlohmann::json answerOf(web::WebPage& page, int id);
    // Waits for the answer of request `id`.
    std::optional<nlohmann::json> waitForAnswer(web::WebPage& page, int id);

    // Posts a message on "vyrSend" from the page.
    void send(web::WebPage& page, const std::string& name,
              const nlohmann::json& args = nlohmann::json::array());

  private:
    int nextRequest = 0;
};

} // namespace vyr::testing
