/*
 * Exports the stored connections to a file protected by a passphrase. exportData reads the list
 * first, so an unreadable or empty store ends the flow before the user is asked anything; then
 * come the destination, the passphrase, the writing and a summary. Each outcome returns the same
 * answer with reload false, because an export leaves the list unchanged. Exceptions are carried
 * out of their handlers as pointers, since an alert cannot be awaited inside a catch.
 */
#include "app/AppController.h"
#include "app/ErrorText.h"
#include "app/FilePanels.h"
#include "app/PassphraseSheet.h"
#include "app/TransferTexts.h"

#include "platform/glib/GRef.h"
#include "store/TransferExport.h"

namespace vyr::app {

namespace {

using nlohmann::json;

constexpr const char* kExportTitle = "Exporter les données";
constexpr const char* kExportMessage =
    "Choisissez une phrase secrète. Elle protège le fichier exporté et sera redemandée lors de l'import.";

// GLib gives null when no documents folder is configured. The string belongs to GLib and is not
// freed; the path takes a copy.
std::optional<std::filesystem::path> documentsFolder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (!folder || !*folder)
        return std::nullopt;
    return std::filesystem::path(folder);
}

// Where to write, with the transfer extension. The dialog asked before replacing the name that
// the user chose; when the extension is added to it and that file exists, the dialog comes back
// with the full name, so that no file is replaced without being asked.
tasks::Task<std::optional<std::filesystem::path>> chooseDestination(GtkWindow* parent) {
    std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> now(g_date_time_new_now_local(),
                                                                 g_date_time_unref);
    std::optional<std::filesystem::path> folder = documentsFolder();
    std::string name = suggestedExportName(now.get());
    // If the user enters "copie" and the name with the extension already exists, the dialog
    // reopens with that full name. Accepting it makes destination equal to the choice, which the
    // dialog itself has then confirmed, so the loop ends.
    for (;;) {
        auto chosen = co_await chooseFileToSave(parent, kExportTitle, folder, name);
        if (!chosen)
            co_return std::nullopt;
        auto destination = withTransferExtension(*chosen);
        // Passed so that exists() reports trouble instead of throwing. An error counts as "not
        // there", and the path is returned as it is.
        std::error_code unknown;
        if (destination == *chosen || !std::filesystem::exists(destination, unknown))
            co_return destination;
        folder = destination.parent_path();
        name = destination.filename().string();
    }
}

} // namespace

tasks::Task<json> AppController::exportData(std::shared_ptr<web::WebPage> page) {
    const json answer{{"reload", false}};
    auto window = page->windowPointer();
    // Reading the list and writing the file fail with the same alert.
    auto exportFailed = [this, &window](std::exception_ptr error) {
        return showAlert(AlertStyle::critical, "Erreur",
                         "Export impossible :\n" + localizedDescription(error), window);
    };

    // A snapshot taken before the dialogs: changes made to the store while they are open are not
    // exported.
    std::vector<store::ConnectionEntry> entries;
    std::exception_ptr unreadable;
    try {
        co_await store->secretCipher().withKey([&] { entries = store->entries(); });
    } catch (...) {
        unreadable = std::current_exception();
    }
    if (unreadable) {
        co_await exportFailed(unreadable);
        co_return answer;
    }
    if (entries.empty()) {
        co_await showAlert(AlertStyle::informational, "Export", "Aucune donnée à exporter.", window);
        co_return answer;
    }

    auto destination = co_await chooseDestination(window->gtkWindow());
    // A cancel here or at the passphrase ends the flow without an alert, and nothing has been
    // written yet.
    if (!destination)
        co_return answer;

    auto passphrase = co_await askPassphrase(*this, {kExportTitle, kExportMessage, true, 420, 262}, page);
    if (!passphrase)
        co_return answer;

    store::ExportCounts counts;
    std::exception_ptr failure;
    try {
        // The entries are moved away here, so the summary below relies on the returned counts.
        counts = co_await store::exportConnections(std::move(entries), *passphrase, appVersionString(),
                                                   *destination);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await exportFailed(failure);
        co_return answer;
    }
    co_await showAlert(AlertStyle::informational, "Export terminé",
                       exportSummary(counts.written, counts.withoutPassword, *destination), window);
    co_return answer;
}

} // namespace vyr::app
