/*
 * Adds, edits and removes connections. presentManageSheet opens a sheet whose ManageContext holds
 * the starting values, and submitManage, called for that sheet, checks the form, tries the login
 * and saves. Both share the context: submitManage sets confirmed, and presentManageSheet returns
 * it once the sheet is over. A failed submission shows an alert and leaves the sheet open for
 * another try.
 */
#include "app/AppController.h"
#include "app/ErrorText.h"
#include "app/LoginTest.h"
#include "app/ManageForm.h"
#include "app/SheetContexts.h"

#include "platform/text/Text.h"
#include "ssh/FailureText.h"
#include "store/StoreError.h"
#include "store/TransferFailure.h"

#include <algorithm>

namespace vyr::app {

namespace {

using nlohmann::json;

constexpr const char* kAddTitle = "Ajouter une connexion SSH";
constexpr const char* kEditTitle = "Modifier une connexion SSH";
constexpr double kSheetWidth = 800;
constexpr double kSheetHeight = 369;

// Why a submission's check or login test failed: our own texts as they are, SSH errors as the
// failure texts put them.
std::string reasonOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const store::TransferFailure& failure) {
        return failure.message();
    } catch (...) {
        return ssh::sshErrorMessage(error);
    }
}

// Writes the submitted connection: in place of the record being edited (the first with the
// sheet's starting host and user name), or at the end for an add.
void saveSubmission(store::Store& store, const ManageContext& context, const ManageForm& form) {
    // The list is loaded, changed and saved as a whole. An exception before the save, such as a
    // failed encryption, leaves the stored list as it was.
    auto models = store.load();
    // Built without a password; it enters the record only as the cipher text set below.
    store::ConnectionModel record(form.host, form.username, std::nullopt, std::nullopt, form.useRoot);
    if (context.modify) {
        // Compares with the values the sheet opened with, not the form's: when the host is changed
        // from "a" to "b", the record to replace is still the one for "a".
        auto edited = std::find_if(models.begin(), models.end(), [&](const store::ConnectionModel& model) {
            return text::canonicallyEqual(model.host, context.host) &&
                   text::canonicallyEqual(model.username, context.username);
        });
        // The record may have gone from the store while the sheet was open; the edit then fails
        // rather than adding a new one.
        if (edited == models.end())
            throw store::StoreError(store::StoreError::Kind::notFound);
        record.encrypted = store.secretCipher().encrypt(form.password);
        *edited = std::move(record);
    } else {
        record.encrypted = store.secretCipher().encrypt(form.password);
        models.push_back(std::move(record));
    }
    store.save(models);
}

} // namespace

tasks::Task<bool> AppController::presentManageSheet(std::shared_ptr<web::WebPage> page, bool modify,
                                                    std::optional<ssh::Conn> conn) {
    auto context = conn ? std::make_shared<ManageContext>(modify, conn->host, conn->username, conn->password,
                                                          conn->useRoot)
                        : std::make_shared<ManageContext>(modify, "", "", "", false);
    auto sheet = makePage(web::WebPage::Kind::manage(), false, modify ? kEditTitle : kAddTitle, kSheetWidth,
                          kSheetHeight);
    // Set before the sheet is shown, because submitManage finds the context through the page.
    sheet->ctx = context;
    co_await presentSheet(sheet, "manage.html", page);
    co_return context->confirmed;
}

tasks::Task<json> AppController::submitManage(json form, std::shared_ptr<web::WebPage> page) {
    // Null when the page has no context or one of another type, that is, when it is not a manage
    // sheet; the submission is then refused without an alert.
    auto context = std::dynamic_pointer_cast<ManageContext>(page->ctx);
    if (!context)
        co_return json{{"ok", false}};

    // Read once, so the values that are saved are exactly those that were checked and tested.
    const ManageForm submitted = ManageForm::read(form);
    std::exception_ptr invalid;
    try {
        // Runs first, so that a form it rejects costs no connection attempt.
        submitted.check();
        co_await testLogin(submitted, *hostKeys);
    } catch (...) {
        invalid = std::current_exception();
    }
    if (invalid) {
        co_await showAlert(AlertStyle::critical, "Erreur", "Connexion SSH invalide :\n" + reasonOf(invalid),
                           page->windowPointer());
        co_return json{{"ok", false}};
    }

    std::exception_ptr unsaved;
    try {
        // saveSubmission encrypts the password, hence the call inside withKey.
        co_await store->secretCipher().withKey([&] { saveSubmission(*store, *context, submitted); });
    } catch (...) {
        unsaved = std::current_exception();
    }
    if (unsaved) {
        co_await showAlert(AlertStyle::critical, "Erreur", localizedDescription(unsaved),
                           page->windowPointer());
        co_return json{{"ok", false}};
    }
    // Set before the sheet is ended, since presentManageSheet reads it as soon as it resumes.
    context->confirmed = true;
    endSheetLater(page);
    co_return json{{"ok", true}};
}

tasks::Task<bool> AppController::removeConnection(std::string key, std::shared_ptr<web::WebPage> page) {
    // A copy of the connection, so the reference below stays valid across the waits even if a
    // reload clears liveConns. An unknown key gives false without an alert.
    const auto live = liveConn(key);
    if (!live)
        co_return false;
    const ssh::Conn& conn = *live;
    std::exception_ptr failure;
    try {
        // Removes the record from the store alone; order, liveConns and the pollers keep the
        // connection until loadConnections runs again.
        co_await store->secretCipher().withKey(
            [&] { store->remove(conn.host, conn.username, conn.useRoot); });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return true;
    co_await showAlert(AlertStyle::critical, "Erreur",
                       "Impossible de supprimer la connexion SSH :\n" + localizedDescription(failure),
                       page->windowPointer());
    co_return false;
}

} // namespace vyr::app
