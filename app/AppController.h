#pragma once

#include "app/AlertStyle.h"
#include "platform/tasks/Spawn.h"
#include "platform/tasks/Task.h"
#include "ssh/Conn.h"
#include "ssh/HostKeyStore.h"
#include "ssh/SSHState.h"
#include "ssh/ShellTimings.h"
#include "store/Store.h"
#include "web/PageDispatcher.h"
#include "web/Resources.h"
#include "web/WebPage.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::app {

// The one controller of the native side: it owns the store, the main page, the connection list
// with its pollers, the shell pages and the pages closed in the last second, and answers every
// request and message of every page. Main thread only; nothing here is locked.
class AppController : public web::PageDispatcher, public std::enable_shared_from_this<AppController> {
  public:
    // The process-wide controller, made on first use.
    static const std::shared_ptr<AppController>& shared();
    // A controller of its own, for tests.
    static std::shared_ptr<AppController> create();

    // What the controller asks of the application around it. The defaults act on the default
    // GApplication, when there is one.
    std::function<void()> terminate;
    std::function<void(GtkWindow*)> adoptWindow;

    // Where pages come from; located next to the executable when unset at start().
    std::shared_ptr<const web::Resources> resources;
    // Timings of the shell sessions (tests shorten them).
    ssh::ShellTimings shellTimings;
    // How long a sheet that saved stays up after its answer (tests lengthen it, to see it there).
    std::chrono::milliseconds sheetEndDelay{80};

    const GdkRGBA& bg;
    std::shared_ptr<store::Store> store;
    std::shared_ptr<web::WebPage> mainPage;
    std::vector<std::string> order;
    std::map<std::string, ssh::Conn> liveConns;
    std::map<std::string, ssh::SSHState> statusCache;
    std::map<std::string, tasks::TaskHandle> pollers;
    std::map<std::string, std::shared_ptr<web::WebPage>> shellPages;
    std::vector<std::shared_ptr<web::WebPage>> retired;
    std::int64_t shellCascade = 0;

    // The data file, the keyring item and the known hosts, all fixed by start().
    std::filesystem::path dataFile;
    std::optional<ssh::HostKeyStore> hostKeys;

    // Makes the store and the main page, and starts loading the list page.
    void start();
    // Keeps a closed page (or ended sheet) alive for one second after detaching it.
    void retire(std::shared_ptr<web::WebPage> page);
    // Closes a page the way its kind wants: quit, end of sheet, or window close.
    void closePage(const std::shared_ptr<web::WebPage>& page);
    static std::string appVersionString();

    // A new page of the application, its window given to the application.
    std::shared_ptr<web::WebPage> makePage(web::WebPage::Kind kind, bool resizable, const std::string& title,
                                           double width, double height);

    // The page channels.
    tasks::Task<std::optional<nlohmann::json>> handleRequest(std::string name, nlohmann::json args,
                                                             std::shared_ptr<web::WebPage> page) override;
    void handleSend(const std::string& name, const nlohmann::json& args,
                    const std::shared_ptr<web::WebPage>& page) override;
    void pageWillClose(const std::shared_ptr<web::WebPage>& page) override;

    // Alerts: one "OK" button, on the window when it is shown, else application-modal.
    tasks::Task<void> showAlert(AlertStyle style, std::string title, std::string text,
                                std::shared_ptr<web::VyrWindow> on);

    // Sheets: shows `sheet` on `parent`'s window and returns once the sheet has ended.
    tasks::Task<void> presentSheet(std::shared_ptr<web::WebPage> sheet, std::string html,
                                   std::shared_ptr<web::WebPage> parent);
    // Ends the sheet that `sheet` is shown as, when its parent window still exists; a page that is
    // no sheet is left as it is.
    void endSheet(web::WebPage& sheet);
    // Ends a sheet 80 ms from now (after a saved add or edit).
    void endSheetLater(std::shared_ptr<web::WebPage> sheet);

    // The connection list and its reachability.
    tasks::Task<nlohmann::json> loadConnections(std::shared_ptr<web::WebPage> page);
    // The live connection of a key that a page sent, looked up in its canonical form.
    std::optional<ssh::Conn> liveConn(std::string_view key) const;
    void startPollers();
    void stopPollers();
    void emitStatus(const std::string& key, ssh::SSHState state);
    static nlohmann::json connectionItem(std::size_t index, const ssh::Conn& conn,
                                         const std::vector<ssh::SSHState>& statuses);

    // Shell windows.
    tasks::Task<bool> openConnection(std::string key, std::shared_ptr<web::WebPage> page);
    // Brings the connection's shell window forward, or makes and places a new one.
    void openShellWindow(const ssh::Conn& conn);
    std::function<void(const std::string&)> shellOutputHandler(const std::shared_ptr<web::WebPage>& page);
    std::function<void(const std::string&)> shellFailureHandler(const std::shared_ptr<web::WebPage>& page);
    tasks::Task<void> showShellFailure(std::shared_ptr<web::WebPage> page, std::string message);

    // Adding, editing and removing.
    tasks::Task<bool> presentManageSheet(std::shared_ptr<web::WebPage> page, bool modify,
                                         std::optional<ssh::Conn> conn);
    tasks::Task<nlohmann::json> submitManage(nlohmann::json form, std::shared_ptr<web::WebPage> page);
    tasks::Task<bool> removeConnection(std::string key, std::shared_ptr<web::WebPage> page);

    // Export and import of the whole list.
    tasks::Task<nlohmann::json> exportData(std::shared_ptr<web::WebPage> page);
    tasks::Task<nlohmann::json> importData(std::shared_ptr<web::WebPage> page);

    // Quits the application (through `terminate` when set): "Quitter", closing the main window.
    void terminateApplication();

  private:
    AppController();
};

} // namespace vyr::app
