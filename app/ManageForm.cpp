/*
 * Reads the submitted JSON leniently into a struct and leaves the refusal of empty values to
 * check(), a second step for the caller.
 */
#include "app/ManageForm.h"

#include "platform/text/Text.h"
#include "store/TransferFailure.h"

namespace vyr::app {

namespace {

std::string textAt(const nlohmann::json& form, const char* key) {
    auto found = form.find(key);
    return found != form.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

ManageForm ManageForm::read(const nlohmann::json& form) {
    ManageForm read;
    // Null, an array or a plain value gives the default form, whose empty host then fails check().
    if (!form.is_object())
        return read;
    read.host = text::trimmed(textAt(form, "host"));
    read.username = text::trimmed(textAt(form, "username"));
    read.password = textAt(form, "password");
    auto useRoot = form.find("useRoot");
    read.useRoot = useRoot != form.end() && useRoot->is_boolean() && useRoot->get<bool>();
    return read;
}

void ManageForm::check() const {
    if (host.empty())
        throw store::TransferFailure("L'hôte est obligatoire.");
    // With use root set an empty name passes, since loginName() does not use it then.
    if (!useRoot && username.empty())
        throw store::TransferFailure("Le nom d'utilisateur est obligatoire.");
}

} // namespace vyr::app
