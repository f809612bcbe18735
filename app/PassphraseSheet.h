#pragma once

#include "platform/tasks/Task.h"
#include "web/WebPage.h"

#include <memory>
#include <optional>
#include <string>

namespace vyr::app {

class AppController;

// One pass-phrase sheet: its texts, whether the page asks twice, and its content size.
struct PassphraseSheet {
    std::string title;
    std::string message;
    bool confirm = false;
    double width = 420;
    double height = 0;
};

// Shows the pass-phrase sheet on `parent`'s window and gives the phrase submitted, or none when the
// sheet was cancelled.
tasks::Task<std::optional<std::string>> askPassphrase(AppController& controller, PassphraseSheet sheet,
                                                      std::shared_ptr<web::WebPage> parent);

} // namespace vyr::app
