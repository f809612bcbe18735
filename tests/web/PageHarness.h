#pragma once

// Real pages in a real WebKitGTK under Xvfb: a recording dispatcher, loading, and evaluating
// script in a page.

#include "web/PageDispatcher.h"
#include "web/Resources.h"
#include "web/WebPage.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vyr::testing {

// Initialises GTK once for the process.
void ensureGtk();

std::filesystem::path fixturesFolder();
std::shared_ptr<const web::Resources> fixtureResources();

struct RecordedCall {
    std::string name;
    nlohmann::json args;
};

// Answers "echo" with its arguments, "slow" with "slow" once a later request has come (however
// slowly the page sends it), "nothing" with no value; records everything it receives.
class RecordingDispatcher : public web::PageDispatcher {
  public:
    tasks::Task<std::optional<nlohmann::json>> handleRequest(std::string name, nlohmann::json args,
                                                             std::shared_ptr<web::WebPage> page) override;
    void handleSend(const std::string& name, const nlohmann::json& args,
                    const std::shared_ptr<web::WebPage>& page) override;
    void pageWillClose(const std::shared_ptr<web::WebPage>& page) override;

    std::vector<RecordedCall> requests;
    std::vector<RecordedCall> sends;
    std::vector<web::WebPage*> closedPages;
};

// Loads a page and waits for its navigation to finish; false when it did not within the limit.
bool loadAndWait(web::WebPage& page, const std::string& fileName);

// Evaluates `script` in the page and gives its value as JSON; none when it threw or gave undefined.
// A script that returns a promise is awaited.
std::optional<nlohmann::json> evaluate(web::WebPage& page, const std::string& script);
// The same in a web view that the test found on screen.
std::optional<nlohmann::json> evaluate(WebKitWebView* view, const std::string& script);

// Iterates the default main loop until a timer of the lowest priority, due `delay` from now, has
// run. GLib dispatches a lower priority only when nothing of a higher one is due, so every source
// of a higher priority that was due by then, or was added before it and is due as soon, has run.
bool spinPastPendingWork(std::chrono::milliseconds delay = std::chrono::milliseconds(0));

// The "shell:data" events and anything else the page's __vyrEmit received, as [name, payload] pairs.
nlohmann::json receivedEvents(web::WebPage& page);

} // namespace vyr::testing
