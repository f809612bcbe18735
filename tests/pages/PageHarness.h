#pragma once

// Test only: one page in a real WebKitGTK web view inside a GTK window under Xvfb, with the built
// bridge script injected and a stub native side that records every post on "vyr" and "vyrSend"
// and answers requests from a table.

#include "platform/glib/GRef.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vyr::testing {

struct PagePost {
    std::string channel; // "vyr" or "vyrSend"
    std::string ch;
    nlohmann::json args;
};

class PageHarness {
  public:
    PageHarness(int width, int height);
    ~PageHarness();
    PageHarness(const PageHarness&) = delete;
    PageHarness& operator=(const PageHarness&) = delete;

    // Answer of the stub native side to a request; requests without one get no value.
    void answer(const std::string& ch, nlohmann::json value);
    // Requests named `ch` wait, unanswered, until answerHeld gives them all `value`.
    void hold(const std::string& ch);
    void answerHeld(const std::string& ch, const nlohmann::json& value);

    // Loads app://local/renderer/<fileName> and waits until it has finished loading.
    bool load(const std::string& fileName);

    // The value of a script expression, carried as JSON (undefined reads as null).
    nlohmann::json evaluate(const std::string& expression);

    // Waits until the expression is truthy in the page.
    bool waitFor(const std::string& expression);

    // Waits until what the page has set going has reached the native side, for checks that
    // something did not: a size change it has seen has been fitted, every answer given has come
    // back to it and been acted on, and every post it made has been recorded. Posts "test:mark"
    // on both channels.
    bool settle();

    // Calls window.__vyrEmit as the native side does.
    void emit(const std::string& name, const nlohmann::json& payload);

    // Waits for the next post named `ch` on `channel` after the first `from` posts.
    std::optional<PagePost> waitForPost(const std::string& channel, const std::string& ch, size_t from = 0);
    size_t countPosts(const std::string& channel, const std::string& ch) const;
    const std::vector<PagePost>& posts() const;

    void resize(int width, int height);

    // Saves what the window shows to $VYR_TEST_OUTPUT/pages/<name>.png.
    void screenshot(const std::string& name);

    // Script errors and unhandled rejections that the page raised so far.
    nlohmann::json pageErrors();

    struct State;

  private:
    GRef<GtkWidget> window;
    WebKitWebView* view = nullptr; // owned by the window
    std::shared_ptr<State> state;
};

} // namespace vyr::testing
