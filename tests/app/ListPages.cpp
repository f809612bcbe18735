/*
 * Seeds the data file through the store, then reads and drives loaded pages by running scripts in
 * them. Seeding must come before the load that should see it. The readers turn a script that gave
 * no value into an empty array or string, so a caller that polls them simply tries again.
 */
#include "tests/app/ListPages.h"

#include "store/KeychainCipher.h"
#include "store/Store.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vyr::testing {

namespace {

std::shared_ptr<store::KeychainCipher> controllerCipher() {
    return std::make_shared<store::KeychainCipher>("Vyr Corvenshale", "data-encryption-key");
}

} // namespace

std::string sealed(const std::string& plain) {
    return controllerCipher()->encrypt(plain);
}

store::ConnectionModel storedRecord(const std::string& host, const std::string& username,
                                    const std::string& password, bool useRoot) {
    return store::ConnectionModel(host, username, std::nullopt, sealed(password), useRoot);
}

void seedConnections(const app::AppController& controller,
                     const std::vector<store::ConnectionModel>& records) {
    store::Store(controller.dataFile, controllerCipher()).save(records);
}

std::filesystem::path seedBeforeStart(const std::vector<store::ConnectionModel>& records) {
    const auto folder = std::filesystem::path(g_get_user_data_dir()) / "Vyr Corvenshale";
    std::filesystem::create_directories(folder);
    // The item names do not matter here, since saving asks the keyring nothing: passwords are
    // written as given, sealed or plain.
    store::Store(folder / "data.VYR", std::make_shared<store::KeychainCipher>("unused", "unused"))
        .save(records);
    return folder / "data.VYR";
}

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string keyOf(const std::string& host, const std::string& username, bool useRoot) {
    return host + '\x01' + username + '\x01' + (useRoot ? "true" : "false");
}

bool reloadMainPage(AppHarness& app) {
    web::WebPage& page = *app.controller->mainPage;
    // The mark lives on the old document's window and goes with it; without it, the wait below
    // could pass at once on the old page, which is complete too.
    evaluate(page, "window.__beforeReload = true; return true;");
    webkit_web_view_reload(page.webView());
    return spinUntil(
        [&] {
            return evaluate(page, "return !window.__beforeReload && document.readyState === 'complete' && "
                                  "document.getElementById('loading').hidden;")
                       .value_or(false) == true;
        },
        std::chrono::seconds(30));
}

nlohmann::json shownRows(web::WebPage& mainPage) {
    return evaluate(mainPage, R"(
        return Array.from(document.querySelectorAll('#list li.conn')).map(row => ({
            title: row.querySelector('.conn-title').textContent,
            state: ['online', 'offline', 'error', 'unknown'].find(s => row.classList.contains('state-' + s)),
        }));)")
        .value_or(nlohmann::json::array());
}

void clickOpen(web::WebPage& mainPage, int index) {
    // The result is dropped: an index past the last row makes the script throw and clicks nothing,
    // so wait for the row first.
    evaluate(mainPage, "document.querySelectorAll('#list li.conn .open')[" + std::to_string(index) +
                           "].click(); return true;");
}

// The listener is added once per document and looks the array up at each event, so a repeated call
// only empties the record. A reload loses both.
void recordStatusEvents(web::WebPage& page) {
    evaluate(page,
             "window.__statusEvents = [];"
             "if (!window.__statusRecorder)"
             "    window.__statusRecorder = vyr.on('status:update', u => window.__statusEvents.push(u));"
             "return true;");
}

nlohmann::json statusEvents(web::WebPage& page) {
    return evaluate(page, "return window.__statusEvents;").value_or(nlohmann::json::array());
}

std::string terminalText(web::WebPage& shellPage) {
    // No-break spaces become plain ones and trailing blanks go, so a needle typed with ordinary
    // spaces matches. Text that wraps onto a second row has a newline inside it and is not found
    // whole.
    auto rows = evaluate(
        shellPage, "return Array.from(document.querySelectorAll('.xterm-rows > div'))"
                   ".map(row => row.textContent.replace(/\\u00a0/g, ' ').replace(/\\s+$/, '')).join('\\n');");
    return rows && rows->is_string() ? rows->get<std::string>() : std::string();
}

bool waitForTerminal(web::WebPage& shellPage, const std::string& needle, std::chrono::milliseconds limit) {
    return spinUntil([&] { return terminalText(shellPage).find(needle) != std::string::npos; }, limit);
}

} // namespace vyr::testing
