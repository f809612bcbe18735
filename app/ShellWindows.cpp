/*
 * Takes a shell window from the request to open it to its end. openConnection proves the login
 * first, then openShellWindow raises the window already open for that key or builds a new page,
 * whose session starts later, on the page's shell:ready message. Two handlers carry the session's
 * output and failures to the page. pageWillClose undoes this: it closes the session, unregisters
 * the page and retires it.
 */
#include "app/AppController.h"
#include "app/ShellWindowGeometry.h"

#include "platform/tasks/OffMain.h"
#include "ssh/CloseClient.h"
#include "ssh/ConnectSSH.h"
#include "ssh/FailureText.h"
#include "ssh/Probe.h"
#include "ssh/ShellSession.h"
#include "ssh/WithTimeout.h"

namespace vyr::app {

namespace {

// Holds the controller and the page from the moment the task is made until the alert is done.
tasks::Task<void> reportShellFailure(std::shared_ptr<AppController> controller,
                                     std::shared_ptr<web::WebPage> page, std::string message) {
    co_await controller->showShellFailure(std::move(page), std::move(message));
}

} // namespace

tasks::Task<bool> AppController::openConnection(std::string key, std::shared_ptr<web::WebPage> page) {
    const auto live = liveConn(key);
    // An unknown key or a missing host key store gives false without an alert.
    if (!live || !hostKeys)
        co_return false;
    // The test login and the window both use this copy, whatever happens to the stored connection
    // during the waits.
    const ssh::Conn conn = *live;
    const std::string username = conn.useRoot ? "root" : conn.username;

    // A test login first, closed again before the window opens: the window's session makes a
    // connection of its own.
    std::exception_ptr failure;
    try {
        // The callable captures copies, so the login attempt does not depend on this coroutine's
        // frame.
        auto client = co_await ssh::withTimeout<ssh::SSHConnection>(
            ssh::kTestDeadline, ssh::closeLateClient,
            [host = conn.host, username, password = conn.password,
             hostKeys = *hostKeys](const ssh::AttemptCancellation& cancellation) {
                return ssh::connectSSH(host, username, password, ssh::kTestConnectTimeout, hostKeys,
                                       cancellation);
            });
        // A failure to close the test connection does not stand in the window's way.
        co_await tasks::runOffMain([client] {
            // Caught inside the lambda, since an exception that left it could reach the outer
            // catch and turn a good login into a failure.
            try {
                client->close();
            } catch (...) {
            }
        });
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the exception is kept and the alert
        // shown after it.
        failure = std::current_exception();
    }
    if (failure) {
        co_await showAlert(AlertStyle::critical, "Erreur",
                           "Impossible de se connecter en SSH :\n" + ssh::sshErrorMessage(failure),
                           page->windowPointer());
        co_return false;
    }
    openShellWindow(conn);
    co_return true;
}

void AppController::openShellWindow(const ssh::Conn& conn) {
    // One window for each connection key: opening it again only restores and raises the first.
    if (auto open = shellPages.find(conn.key); open != shellPages.end()) {
        web::VyrWindow& window = open->second->window();
        gtk_window_deiconify(window.gtkWindow());
        window.makeKeyAndOrderFront();
        return;
    }

    const web::Rect frame = shellWindowFrame(mainScreenVisibleFrame(), shellCascade);
    // Counted for new windows only, so raising an existing one does not shift the place of the
    // next.
    ++shellCascade;
    auto page = makePage(web::WebPage::Kind::shell(conn.key), true, conn.username + "@" + conn.host,
                         frame.width, frame.height);
    // Set before load(), because shell:init and shell:ready do nothing for a page without a
    // connection.
    page->conn = std::make_shared<const ssh::Conn>(conn);
    GdkGeometry minimum{};
    minimum.min_width = kShellMinimumWidth;
    minimum.min_height = kShellMinimumHeight;
    gtk_window_set_geometry_hints(page->window().gtkWindow(), nullptr, &minimum, GDK_HINT_MIN_SIZE);
    page->window().setFrameOrigin(frame.x, frame.y);
    // This entry owns the page until pageWillClose erases it, and is what a later open of the same
    // key finds.
    shellPages[conn.key] = page;
    page->load("shell.html");
}

std::function<void(const std::string&)>
AppController::shellOutputHandler(const std::shared_ptr<web::WebPage>& page) {
    // The page holds the session and the session holds this handler, so a strong pointer to the
    // page would close a cycle and keep both alive.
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
        // The handler cannot wait for the alert itself, so a separate task does, with strong
        // pointers in place of the weak ones.
        tasks::startTask(reportShellFailure(std::move(controller), std::move(target), message));
    };
}

tasks::Task<void> AppController::showShellFailure(std::shared_ptr<web::WebPage> page, std::string message) {
    page->window().makeKeyAndOrderFront();
    co_await showAlert(AlertStyle::critical, "Erreur", "Connexion SSH échouée : " + message,
                       page->windowPointer());
    // Closed only after the alert is done, since the alert is shown on this window.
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
        // Cleared after closing, so that shell:input or shell:resize messages that still arrive
        // find no session and are dropped.
        page->session.reset();
        auto registered = shellPages.find(page->kind.connectionKey());
        // The entry is compared with this page, so that closing it does not unregister another
        // page held under the same key.
        if (registered != shellPages.end() && registered->second == page)
            shellPages.erase(registered);
        retire(page);
        break;
    }
    }
}

} // namespace vyr::app
