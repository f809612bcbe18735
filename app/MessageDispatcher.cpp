/*
 * Carries out the one-way messages that a page sends by name: window actions, clipboard writes,
 * sheet answers and a terminal's traffic. One chain of comparisons picks the branch, and an
 * unknown name does nothing. For a terminal, shell:ready has to come first, since it creates the
 * session whose input stream shell:input and shell:resize feed. Output travels the other way
 * through the handlers set there, and shell:ack reports how much of it has been written.
 */
#include "app/AppController.h"
#include "app/Arguments.h"
#include "app/SheetContexts.h"

#include "ssh/ShellSession.h"

namespace vyr::app {

namespace {

using nlohmann::json;

// The integer value of `size[field]` when it is a number.
std::optional<std::int64_t> sizeEntry(const json& size, const char* field) {
    auto found = size.find(field);
    if (found == size.end())
        return std::nullopt;
    return arguments::integerValue(*found);
}

} // namespace

void AppController::handleSend(const std::string& name, const json& args,
                               const std::shared_ptr<web::WebPage>& page) {
    if (name == "win:minimize") {
        gtk_window_iconify(page->window().gtkWindow());
    } else if (name == "win:close") {
        closePage(page);
    } else if (name == "win:fit") {
        if (auto height = arguments::number(args))
            page->fitHeight(*height);
    } else if (name == "win:dragStart") {
        // A press that moves the window is no click: keys typed meanwhile go on at once.
        page->clickHandled();
        page->beginDrag();
    } else if (name == "clipboard:write") {
        if (auto text = arguments::text(args))
            gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->data(),
                                   static_cast<gint>(text->size()));
    } else if (name == "passphrase:submit") {
        // Missing text becomes an empty phrase, not an absent one, because absent means cancelled
        // to the flow that waits. The result has to be set before endSheet, whose completion
        // resumes that flow.
        if (auto context = std::dynamic_pointer_cast<PassphraseContext>(page->ctx))
            context->result = arguments::text(args).value_or("");
        endSheet(*page);
    } else if (name == "passphrase:cancel") {
        endSheet(*page);
    } else if (name == "sheet:ready") {
        page->takeKeys();
    } else if (name == "page:clickHandled") {
        page->clickHandled();
    } else if (name == "sheet:keys") {
        page->handOnEarlyKeys(args.is_array() && !args.empty() ? args[0] : json());
    } else if (name == "shell:ready") {
        const json* size = arguments::sizeObject(args);
        // A repeated message finds the session already there and starts no second one.
        if (!size || !page->conn || page->session || !hostKeys)
            return;
        page->session = ssh::ShellSession::create(*page->conn, *hostKeys, shellTimings);
        // Both handlers are in place before start(), so output or a failure that comes at once is
        // not lost.
        page->session->onData = shellOutputHandler(page);
        page->session->onFailed = shellFailureHandler(page);
        page->session->start(sizeEntry(*size, "cols").value_or(0), sizeEntry(*size, "rows").value_or(0));
    } else if (name == "shell:input") {
        auto bytes = arguments::byteList(args);
        if (bytes.empty() || !page->session)
            return;
        page->session->inputStream.yield(
            ssh::ShellSession::Input::keys(std::string(bytes.begin(), bytes.end())));
    } else if (name == "shell:resize") {
        const json* size = arguments::sizeObject(args);
        if (!size)
            return;
        auto cols = sizeEntry(*size, "cols");
        auto rows = sizeEntry(*size, "rows");
        // A resize to 80 by 0 is dropped whole; the valid dimension is not applied alone.
        if (!cols || *cols < 1 || !rows || *rows < 1 || !page->session)
            return;
        page->session->inputStream.yield(ssh::ShellSession::Input::resize(*cols, *rows));
    } else if (name == "shell:ack") {
        // How many bytes of output the page's terminal has written since its last acknowledgement.
        if (!args.is_array() || args.empty())
            return;
        // The check for a positive count comes before the cast, which would turn -1 into
        // 18446744073709551615 acknowledged bytes.
        if (auto bytes = arguments::integerValue(args[0]); bytes && *bytes > 0)
            page->acknowledgeShellOutput(static_cast<std::uint64_t>(*bytes));
    }
}

} // namespace vyr::app
