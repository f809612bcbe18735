/*
 * Imports connections from a transfer file: the user picks a file, its extension is checked, the
 * passphrase is asked for, and the decoded entries are merged into the store. A cancel ends the
 * flow silently; a failure shows one alert. The answer tells the page whether its list needs
 * reloading.
 */
#include "app/AppController.h"
#include "app/ErrorText.h"
#include "app/FilePanels.h"
#include "app/PassphraseSheet.h"
#include "app/TransferTexts.h"

#include "store/InvalidDataError.h"
#include "store/TransferImport.h"

namespace vyr::app {

namespace {

using nlohmann::json;

constexpr const char* kOpenTitle = "Importer des données";
constexpr const char* kImportTitle = "Importer les données";
constexpr const char* kImportMessage = "Saisissez la phrase secrète choisie lors de l'export.";
constexpr const char* kRejectedTitle = "Import impossible";

// The message of a file that the transfer format refused; none for any other failure.
std::optional<std::string> rejectionOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const store::InvalidDataError& rejected) {
        return rejected.message();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

tasks::Task<json> AppController::importData(std::shared_ptr<web::WebPage> page) {
    json answer{{"reload", false}};
    auto window = page->windowPointer();

    auto file = co_await chooseFileToOpen(window->gtkWindow(), kOpenTitle);
    if (!file)
        co_return answer;
    // Checked before the passphrase is asked for, so that the user does not type one for a file
    // that is refused anyway.
    if (!hasTransferExtension(*file)) {
        co_await showAlert(AlertStyle::warning, kRejectedTitle, rejectedExtensionText(), window);
        co_return answer;
    }

    auto passphrase = co_await askPassphrase(*this, {kImportTitle, kImportMessage, false, 420, 214}, page);
    if (!passphrase)
        co_return answer;

    store::ImportCounts counts;
    std::exception_ptr failure;
    // The store is touched only once importConnections has returned its entries; a file that fails
    // there changes nothing.
    try {
        auto entries = co_await store::importConnections(*file, *passphrase);
        co_await store->secretCipher().withKey([&] { counts = store->importEntries(entries); });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A refused file is a warning with its own message; any other failure is a critical alert.
        if (auto rejection = rejectionOf(failure))
            co_await showAlert(AlertStyle::warning, kRejectedTitle, *rejection, window);
        else
            co_await showAlert(AlertStyle::critical, "Erreur",
                               "Import impossible :\n" + localizedDescription(failure), window);
        co_return answer;
    }
    co_await showAlert(AlertStyle::informational, "Import terminé",
                       importSummary(counts.added, counts.skipped), window);
    // With 0 added and 4 skipped the list is unchanged and reload stays false; a single added
    // entry makes it true.
    answer["reload"] = counts.added > 0;
    co_return answer;
}

} // namespace vyr::app
