#pragma once

#include "platform/tasks/Task.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vyr::web {

class WebPage;

// The controller's side of the pages: the two script channels and the closing of a window.
class PageDispatcher {
  public:
    virtual ~PageDispatcher() = default;

    // A request posted on "vyr"; none answers the page with no value. Runs on the main thread.
    virtual tasks::Task<std::optional<nlohmann::json>> handleRequest(std::string name, nlohmann::json args,
                                                                     std::shared_ptr<WebPage> page) = 0;

    // A message posted on "vyrSend"; synchronous, on the main thread.
    virtual void handleSend(const std::string& name, const nlohmann::json& args,
                            const std::shared_ptr<WebPage>& page) = 0;

    // The page's window is closing.
    virtual void pageWillClose(const std::shared_ptr<WebPage>& page) = 0;
};

} // namespace vyr::web
