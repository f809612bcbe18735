#pragma once

#include "web/PageContext.h"

#include <optional>
#include <string>

namespace vyr::app {

// The state of one add/edit sheet; only `confirmed` changes, once a submission is saved.
class ManageContext : public web::PageContext {
  public:
    ManageContext(bool modify, std::string host, std::string username, std::string password, bool useRoot)
        : modify(modify), host(std::move(host)), username(std::move(username)), password(std::move(password)),
          useRoot(useRoot) {}

    const bool modify;
    const std::string host;
    const std::string username;
    const std::string password;
    const bool useRoot;
    bool confirmed = false;
};

// The state of one pass-phrase sheet; `result` stays empty when the user cancelled.
class PassphraseContext : public web::PageContext {
  public:
    PassphraseContext(std::string title, std::string message, bool confirm)
        : title(std::move(title)), message(std::move(message)), confirm(confirm) {}

    std::string title;
    std::string message;
    bool confirm;
    std::optional<std::string> result;
};

} // namespace vyr::app
