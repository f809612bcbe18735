/*
 * Answers the requests that a page makes by name, each with a JSON value or with none. Short
 * answers are built on the spot; the others suspend on a flow of the controller, such as a sheet,
 * a login or a transfer, and answer when it ends. The init requests tell a loaded page what to
 * show, from the context or connection attached to it. An unknown name gets none.
 */
#include "app/AppController.h"
#include "app/Arguments.h"
#include "app/PrimarySelection.h"
#include "app/SheetContexts.h"

#include "ssh/SSHState.h"

namespace vyr::app {

namespace {

using nlohmann::json;

std::optional<json> manageInit(const web::WebPage& page) {
    // The cast doubles as the check of the page: one with another context, or without one, gets no
    // answer, and so no stored password.
    auto context = std::dynamic_pointer_cast<ManageContext>(page.ctx);
    if (!context)
        return std::nullopt;
    return json{{"modify", context->modify},
                {"host", context->host},
                {"username", context->username},
                {"password", context->password},
                {"useRoot", context->useRoot}};
}

std::optional<json> passphraseInit(const web::WebPage& page) {
    auto context = std::dynamic_pointer_cast<PassphraseContext>(page.ctx);
    if (!context)
        return std::nullopt;
    return json{{"title", context->title},
                {"message", context->message},
                {"confirm", context->confirm},
                {"minLength", 8}};
}

} // namespace

// The parameters are taken by value because the coroutine outlives the call that starts it; its
// frame also keeps the page alive while a sheet or a login is pending.
tasks::Task<std::optional<json>> AppController::handleRequest(std::string name, json args,
                                                              std::shared_ptr<web::WebPage> page) {
    if (name == "app:info")
        co_return json{{"version", appVersionString()}};
    if (name == "win:toggle-maximize")
        co_return json(page->toggleMaximize());
    if (name == "conn:load")
        co_return co_await loadConnections(page);
    if (name == "conn:open")
        co_return json(co_await openConnection(arguments::key(args), page));
    if (name == "conn:add")
        co_return json(co_await presentManageSheet(page, false, std::nullopt));
    if (name == "conn:edit") {
        // Looked up when the request comes, so a key that no longer names a connection gives false
        // and opens no sheet.
        auto conn = liveConn(arguments::key(args));
        if (!conn)
            co_return json(false);
        co_return json(co_await presentManageSheet(page, true, std::move(conn)));
    }
    if (name == "conn:remove")
        co_return json(co_await removeConnection(arguments::key(args), page));
    if (name == "manage:init")
        co_return manageInit(*page);
    if (name == "manage:submit")
        co_return co_await submitManage(arguments::form(args), page);
    if (name == "passphrase:init")
        co_return passphraseInit(*page);
    if (name == "shell:init") {
        if (page->kind.value() != web::WebPage::Kind::Case::shell || !page->conn)
            co_return std::nullopt;
        // A connection without a cached state reads as "unknown"; find() is used so that asking
        // adds no entry to the cache.
        auto state = statusCache.find(page->kind.connectionKey());
        const std::string status =
            state == statusCache.end() ? std::string("unknown") : std::string(ssh::textOf(state->second));
        co_return json{{"title", page->conn->username + "@" + page->conn->host}, {"status", status}};
    }
    // An empty selection is answered with an empty string, not with none.
    if (name == "primary:read")
        co_return json(co_await primarySelectionText());
    if (name == "transfer:export")
        co_return co_await exportData(page);
    if (name == "transfer:import")
        co_return co_await importData(page);
    co_return std::nullopt;
}

} // namespace vyr::app
