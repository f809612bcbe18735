#pragma once

// Seeding the data file and driving the list and shell pages as a user does.

#include "store/ConnectionModel.h"
#include "tests/app/AppHarness.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vyr::testing {

// The stored form of `plain` under the controller's keyring item.
std::string sealed(const std::string& plain);
// A record as the add/edit sheet stores it: the password sealed.
store::ConnectionModel storedRecord(const std::string& host, const std::string& username,
                                    const std::string& password, bool useRoot = false);
// Replaces the controller's data file with these records.
void seedConnections(const app::AppController& controller,
                     const std::vector<store::ConnectionModel>& records);
// Writes the data file that start() will use, before it runs (and after AppHarness's constructor,
// which removes the data folder), without asking the keyring anything; gives its path.
std::filesystem::path seedBeforeStart(const std::vector<store::ConnectionModel>& records);
// The bytes of `file`; empty when it cannot be read.
std::string contentOf(const std::filesystem::path& file);

// The connection key, spelled out.
std::string keyOf(const std::string& host, const std::string& username, bool useRoot = false);

// Reloads the main page as a user would, and waits until it shows its new list.
bool reloadMainPage(AppHarness& app);
// The main page's rows: {"title": "user@host", "state": "online" | "offline" | "error" | "unknown"}.
nlohmann::json shownRows(web::WebPage& mainPage);
// Clicks "Ouvrir" on the main page's row `index`.
void clickOpen(web::WebPage& mainPage, int index);

// From now on, the page keeps every "status:update" it receives (forgetting those before);
// statusEvents() gives them.
void recordStatusEvents(web::WebPage& page);
nlohmann::json statusEvents(web::WebPage& page);

// What the shell page's terminal shows, one line per row.
std::string terminalText(web::WebPage& shellPage);
// Waits until the terminal shows `needle`.
bool waitForTerminal(web::WebPage& shellPage, const std::string& needle,
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

} // namespace vyr::testing
