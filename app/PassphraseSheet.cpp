/*
 * Runs one pass-phrase sheet from creation to answer: the page and this coroutine share a context,
 * into which the message handler writes the phrase.
 */
#include "app/PassphraseSheet.h"

#include "app/AppController.h"
#include "app/SheetContexts.h"

namespace vyr::app {

tasks::Task<std::optional<std::string>> askPassphrase(AppController& controller, PassphraseSheet sheet,
                                                      std::shared_ptr<web::WebPage> parent) {
    auto context = std::make_shared<PassphraseContext>(sheet.title, sheet.message, sheet.confirm);
    auto page =
        controller.makePage(web::WebPage::Kind::passphrase(), false, sheet.title, sheet.width, sheet.height);
    // Attached before the page loads, because passphrase:init answers from it.
    page->ctx = context;
    co_await controller.presentSheet(std::move(page), "passphrase.html", std::move(parent));
    co_return context->result;
}

} // namespace vyr::app
