#include "app/AppController.h"

#include "ssh/ShellSession.h"

namespace vyr::app {

tasks::Task<bool> AppController::openConnection(std::string key, std::shared_ptr<web::WebPage> page) {
    (void)key;
    (void)page;
    co_return false;
}

std::function<void(const std::string&)>
AppController::shellOutputHandler(const std::shared_ptr<web::WebPage>& page) {
    return [weakPage = std::weak_ptr<web::WebPage>(page)](const std::string& bytes) {
        if (auto target = weakPage.lock())
            target->enqueueShellOutput(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
}

std::function<void(const std::string&)>
AppController::shellFailureHandler(const std::shared_ptr<web::WebPage>& page) {
    return [weakController = weak_from_this(),
            weakPage = std::weak_ptr<web::WebPage>(page)](const std::string& message) {
        auto controller = weakController.lock();
        auto target = weakPage.lock();
        if (!controller || !target)
            return;
        tasks::startTask(controller->showShellFailure(target, message));
    };
}

tasks::Task<void> AppController::showShellFailure(std::shared_ptr<web::WebPage> page, std::string message) {
    // The task holds the controller as well as the page until the alert is done.
    auto self = shared_from_this();
    page->window().makeKeyAndOrderFront();
    co_await showAlert(AlertStyle::critical, "Erreur", "Connexion SSH échouée : " + message,
                       page->windowPointer());
    page->window().close();
}

void AppController::pageWillClose(const std::shared_ptr<web::WebPage>& page) {
    switch (page->kind.value()) {
    case web::WebPage::Kind::Case::main:
        stopPollers();
        terminateApplication();
        break;
    case web::WebPage::Kind::Case::manage:
    case web::WebPage::Kind::Case::passphrase:
        // A sheet whose window the desktop closed (a key of the window manager) ends like one
        // closed from its page, so the flow that shows it is not left waiting.
        closePage(page);
        break;
    case web::WebPage::Kind::Case::shell: {
        if (page->session)
            page->session->close();
        page->session.reset();
        auto registered = shellPages.find(page->kind.connectionKey());
        if (registered != shellPages.end() && registered->second == page)
            shellPages.erase(registered);
        retire(page);
        break;
    }
    }
}

} // namespace vyr::app
