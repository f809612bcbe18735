#include "store/Store.h"

#include "platform/UniqueFd.h"
#include "platform/files/CopyFile.h"
#include "platform/files/FileError.h"
#include "platform/files/RegularFile.h"
#include "platform/files/ReplaceFile.h"
#include "platform/text/JsonDocument.h"
#include "platform/text/Text.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vyr::store {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The whole file, or nothing when it cannot be read. Only a regular file is read: anything else
// at its name (a FIFO above all, which would block its reader) counts as unreadable.
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    try {
        return files::readRegularFile(path);
    } catch (const files::FileError&) {
        return std::nullopt;
    }
}

} // namespace

Store::Store(std::filesystem::path dataFile, std::shared_ptr<SecretCipher> cipher)
    : dataFile(std::move(dataFile)), cipher(std::move(cipher)) {}

std::string Store::encode(const std::vector<ConnectionModel>& models) {
    if (models.empty())
        return "[]";
    std::string text = "[\n";
    for (size_t i = 0; i < models.size(); ++i) {
        if (i > 0)
            text += ",\n";
        text += models[i].recordText();
    }
    text += "\n]";
    return text;
}

std::vector<ConnectionModel> Store::readModels() const {
    struct stat info;
    if (::lstat(dataFile.c_str(), &info) != 0 && errno == ENOENT)
        return {};
    auto bytes = readWholeFile(dataFile);
    if (!bytes) {
        quarantine();
        return {};
    }
    std::string_view body = *bytes;
    if (body.starts_with(kByteOrderMark))
        body.remove_prefix(kByteOrderMark.size());
    if (text::trimmed(text::decodeUtf8Lossy(body)).empty())
        return {};

    // A top-level scalar is as damaged as unparsable text; so is an object, which holds no list.
    auto parsed = text::parseJsonDocument(body);
    if (!parsed.is_array()) {
        quarantine();
        return {};
    }
    std::vector<ConnectionModel> models;
    models.reserve(parsed.size());
    for (const auto& record : parsed)
        models.emplace_back(record);
    return models;
}

void Store::save(const std::vector<ConnectionModel>& models) const {
    files::replaceFile(dataFile, encode(models));
}

std::vector<ConnectionModel> Store::load() {
    auto models = readModels();
    bool changed = false;
    for (auto& model : models) {
        if (!model.password || model.password->empty())
            continue;
        if (!model.encrypted || model.encrypted->empty())
            model.encrypted = cipher->encrypt(*model.password);
        model.password.reset();
        changed = true;
    }
    if (changed)
        save(models);
    return models;
}

void Store::remove(std::string_view host, std::string_view username, bool useRoot) {
    auto models = load();
    if (models.empty())
        return;
    std::vector<ConnectionModel> kept;
    for (auto& model : models) {
        const bool matches = text::canonicallyEqual(model.host, host) &&
                             text::canonicallyEqual(model.username, username) && model.useRoot == useRoot;
        if (!matches)
            kept.push_back(std::move(model));
    }
    save(kept);
}

std::vector<ConnectionEntry> Store::entries() {
    std::vector<ConnectionEntry> result;
    for (const auto& model : load()) {
        ConnectionEntry entry;
        entry.host = model.host;
        entry.username = model.username;
        entry.useRoot = model.useRoot;
        const bool sealed = model.encrypted && !model.encrypted->empty();
        if (sealed)
            entry.password = cipher->decrypt(*model.encrypted);
        else if (model.password)
            entry.password = *model.password;
        entry.undecryptable = sealed && entry.password.empty();
        result.push_back(std::move(entry));
    }
    return result;
}

ImportCounts Store::importEntries(const std::vector<ConnectionEntry>& imported) {
    auto models = load();
    std::set<std::string> keys;
    for (const auto& model : models)
        keys.insert(text::canonicalKey(duplicateKey(model.host, model.username, model.useRoot)));

    ImportCounts counts;
    for (const auto& entry : imported) {
        auto host = text::trimmed(entry.host);
        auto username = text::trimmed(entry.username);
        if (host.empty() || username.empty())
            continue;
        if (!keys.insert(text::canonicalKey(duplicateKey(host, username, entry.useRoot))).second) {
            ++counts.skipped;
            continue;
        }
        auto sealed = entry.password.empty() ? std::string() : cipher->encrypt(entry.password);
        models.emplace_back(std::move(host), std::move(username), std::nullopt, std::move(sealed),
                            entry.useRoot);
        ++counts.added;
    }
    if (counts.added == 0)
        return counts;

    struct stat info;
    if (::lstat(dataFile.c_str(), &info) == 0) {
        // Replaced, not removed and then written: a backup is the old one or the whole new one.
        files::replaceWithCopy(dataFile, siblingNamed("bak"));
    }
    save(models);
    return counts;
}

std::string Store::duplicateKey(std::string_view host, std::string_view username, bool useRoot) {
    return text::lowercased(text::trimmed(host)) + '\x01' + text::trimmed(username) + '\x01' +
           (useRoot ? "true" : "false");
}

std::filesystem::path Store::siblingNamed(const std::string& extension) const {
    auto sibling = dataFile;
    sibling += "." + extension;
    return sibling;
}

void Store::quarantine() const {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    try {
        files::copyFile(dataFile, siblingNamed("corrompu-" + std::to_string(milliseconds)));
    } catch (const files::FileError&) {
        // The damaged file stays in place; a missing copy only loses a second copy of it.
    }
}

} // namespace vyr::store
