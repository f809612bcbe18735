/*
 * Lets a coroutine wait for a sheet: presentSheet suspends until the sheet is ended, whether by
 * its page, after a delay or with its window. Each of these goes through the register of sheets,
 * whose completion hides the window, retires the page and then resumes the flow.
 */
#include "app/AppController.h"
#include "app/SheetWindows.h"

#include "platform/tasks/Continuation.h"
#include "platform/tasks/Sleep.h"

namespace vyr::app {

namespace {

// The page is held for the delay but the controller only weakly, so a pending end does not keep
// the controller alive.
tasks::Task<void> endLater(std::weak_ptr<AppController> weakController, std::shared_ptr<web::WebPage> sheet,
                           std::chrono::milliseconds delay) {
    co_await tasks::sleepFor(delay);
    if (auto controller = weakController.lock())
        controller->endSheet(*sheet);
}

} // namespace

tasks::Task<void> AppController::presentSheet(std::shared_ptr<web::WebPage> sheet, std::string html,
                                              std::shared_ptr<web::WebPage> parent) {
    auto parentWindow = parent->windowPointer();
    sheet->sheetParent = parentWindow;
    sheet->load(html);
    // Strong pointers in the completion would make the register of sheets an owner of the page and
    // the controller.
    std::weak_ptr<web::WebPage> weakSheet = sheet;
    std::weak_ptr<AppController> weakController = weak_from_this();
    try {
        co_await tasks::withContinuation<void>([&](tasks::Continuation<void> resume) {
            beginSheet(*parentWindow, sheet->window(), [weakSheet, weakController, resume] {
                if (auto ended = weakSheet.lock()) {
                    gtk_widget_hide(GTK_WIDGET(ended->window().gtkWindow()));
                    if (auto controller = weakController.lock())
                        controller->retire(ended);
                }
                // Resumed even when the page or the controller is gone, or the waiting flow would
                // hang.
                resume.resume();
            });
            gtk_widget_grab_focus(GTK_WIDGET(sheet->webView()));
            // From now on the sheet's grab takes the keys; those the parent's page got first are its.
            parent->passEarlyKeysTo(*sheet);
        });
    } catch (const tasks::BrokenContinuation&) {
        // The sheet's window went away without ending it; the flow goes on as if it had ended.
    }
}

void AppController::endSheet(web::WebPage& sheet) {
    if (auto parent = sheet.sheetParent.lock())
        app::endSheet(*parent, sheet.window());
}

void AppController::endSheetLater(std::shared_ptr<web::WebPage> sheet) {
    tasks::startTask(endLater(weak_from_this(), std::move(sheet), sheetEndDelay));
}

void AppController::closePage(const std::shared_ptr<web::WebPage>& page) {
    switch (page->kind.value()) {
    case web::WebPage::Kind::Case::main:
        terminateApplication();
        break;
    case web::WebPage::Kind::Case::manage:
    case web::WebPage::Kind::Case::passphrase:
        // Ended through the register, not just closed, so that the completion runs and the flow
        // behind the sheet goes on.
        endSheet(*page);
        break;
    case web::WebPage::Kind::Case::shell:
        page->window().close();
        break;
    }
}

} // namespace vyr::app
