/*
 * Sets up the native side and manages how long its pages live. start() fixes the data paths, then
 * makes the store, and only then the main page. Pages get a weak reference to the controller, and
 * so does the delayed release task, so neither keeps it alive. retire() detaches a page at once
 * but holds it in a list until that task has slept.
 */
#include "app/AppController.h"

#include "platform/files/FileError.h"
#include "platform/files/PrivateFolder.h"
#include "platform/tasks/Sleep.h"
#include "ssh/ShellSession.h"
#include "store/KeychainCipher.h"
#include "web/PageBackground.h"

#include <glib.h>

#include <algorithm>

namespace vyr::app {

namespace {

constexpr const char* kAppFolder = "Vyr Corvenshale";
constexpr const char* kDataFileName = "data.VYR";
constexpr const char* kKeychainService = "Vyr Corvenshale";
constexpr const char* kKeychainAccount = "data-encryption-key";
constexpr const char* kMainTitle = "Vyr Corvenshale";
constexpr auto kRetirement = std::chrono::seconds(1);

// The user's data folder; the desktop's own, else ~/.local/share.
std::filesystem::path applicationSupportFolder() {
    // An empty value counts as unset: joined with the folder name it would give a path relative to
    // the working directory.
    const char* dataDir = g_get_user_data_dir();
    if (dataDir && *dataDir)
        return dataDir;
    return std::filesystem::path(g_get_home_dir()) / ".local" / "share";
}

// Both arguments are taken by value because the coroutine outlives its caller's frame. If the
// controller goes away during the sleep, there is no list left to clean.
tasks::Task<void> releaseLater(std::weak_ptr<AppController> weakController,
                               std::shared_ptr<web::WebPage> page) {
    co_await tasks::sleepFor(kRetirement);
    if (auto controller = weakController.lock())
        std::erase(controller->retired, page);
}

} // namespace

const std::shared_ptr<AppController>& AppController::shared() {
    static const std::shared_ptr<AppController> instance = create();
    return instance;
}

// The private constructor rules out std::make_shared. The object must be owned by a shared_ptr
// before start(), or weak_from_this() in makePage would give an empty reference.
std::shared_ptr<AppController> AppController::create() {
    return std::shared_ptr<AppController>(new AppController());
}

AppController::AppController() : bg(web::pageBackgroundColor()) {}

void AppController::start() {
    const auto dataFolder = applicationSupportFolder() / kAppFolder;
    try {
        files::createPrivateFolder(dataFolder);
    } catch (const files::FileError&) {
        // The store's reads and writes then fail, each with its own alert.
    }
    dataFile = dataFolder / kDataFileName;
    hostKeys.emplace(dataFolder / "known_hosts");

    auto cipher = std::make_shared<store::KeychainCipher>(kKeychainService, kKeychainAccount);
    store = std::make_shared<store::Store>(dataFile, cipher);

    if (!resources)
        resources = web::Resources::locate();
    // Application::activated takes a set mainPage as the sign that start() has run, so a second
    // activation only presents the window.
    mainPage = makePage(web::WebPage::Kind::main(), false, kMainTitle, 640, 174);
    mainPage->load("index.html");
}

std::shared_ptr<web::WebPage> AppController::makePage(web::WebPage::Kind kind, bool resizable,
                                                      const std::string& title, double width, double height) {
    web::WebPage::Environment environment{resources, weak_from_this()};
    auto page = web::WebPage::create(environment, std::move(kind), resizable, title, width, height);
    // Done after create(), since attaching the window runs Application::windowAdded, which looks
    // up the window's page to choose its menu. With neither a hook nor a default application, the
    // window stays unattached.
    if (adoptWindow)
        adoptWindow(page->window().gtkWindow());
    else if (auto* application = GTK_APPLICATION(g_application_get_default()))
        gtk_window_set_application(page->window().gtkWindow(), application);
    return page;
}

void AppController::retire(std::shared_ptr<web::WebPage> page) {
    page->detach();
    // Copied, not moved: the next line still needs the pointer for the task.
    retired.push_back(page);
    tasks::startTask(releaseLater(weak_from_this(), std::move(page)));
}

void AppController::terminateApplication() {
    if (terminate) {
        terminate();
        return;
    }
    if (GApplication* application = g_application_get_default())
        g_application_quit(application);
}

std::string AppController::appVersionString() {
#ifdef VYR_VERSION
    // A build that defines VYR_VERSION as an empty string falls through to the fixed number.
    const std::string version = VYR_VERSION;
    if (!version.empty())
        return version;
#endif
    return "1.0.0";
}

} // namespace vyr::app
