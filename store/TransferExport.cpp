#include "store/TransferExport.h"

#include "platform/files/ReplaceFile.h"
#include "platform/tasks/OffMain.h"
#include "platform/text/JsonStringLiteral.h"
#include "platform/text/Text.h"
#include "store/StrictBase64.h"
#include "store/TransferCrypto.h"
#include "store/TransferFailure.h"
#include "store/TransferFormat.h"
#include "store/TransferRecord.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>

namespace vyr::store {

namespace {

std::string headerText(std::string_view salt, std::string_view nonce, const SealedPayload& sealed) {
    const auto member = [](const char* name, const std::string& value, bool last = false) {
        return "  " + text::jsonStringLiteral(name) + ": " + value + (last ? "" : ",") + "\n";
    };
    std::string text = "{\n";
    text += member("format", text::jsonStringLiteral(kTransferFormatName));
    text += member("version", std::to_string(kTransferVersion));
    text += member("kdf", text::jsonStringLiteral(kTransferKdfName));
    text += member("iterations", std::to_string(kTransferExportIterations));
    text += member("salt", text::jsonStringLiteral(strictBase64Encode(salt)));
    text += member("cipher", text::jsonStringLiteral(kTransferCipherName));
    text += member("nonce", text::jsonStringLiteral(strictBase64Encode(nonce)));
    text += member("tag", text::jsonStringLiteral(strictBase64Encode(sealed.tag)));
    text += member("data", text::jsonStringLiteral(strictBase64Encode(sealed.ciphertext)), true);
    text += "}";
    return text;
}

ExportCounts writeTransferFile(const std::vector<ConnectionEntry>& entries, const std::string& passphrase,
                               const std::string& appVersion, const std::filesystem::path& destination) {
    if (text::graphemeCount(passphrase) < kTransferMinimumPassphraseLength)
        throw TransferFailure("La phrase secrète doit contenir au moins " +
                              std::to_string(kTransferMinimumPassphraseLength) + " caractères.");
    if (entries.empty())
        throw TransferFailure("Aucune connexion SSH à exporter.");

    const auto exportedAt = exportTimeText(std::chrono::system_clock::now());
    nlohmann::json connections = nlohmann::json::array();
    ExportCounts counts;
    for (const auto& entry : entries) {
        connections.push_back(transferRecordOf(entry));
        ++counts.written;
        if (entry.undecryptable)
            ++counts.withoutPassword;
    }
    const nlohmann::json payload = {
        {"exportedAt", exportedAt},
        {"sourceApp", kTransferSourceApp},
        {"appVersion", appVersion},
        {"connections", std::move(connections)},
    };
    // Compact, UTF-8 kept as is; text that is not UTF-8 makes dump() throw, which is passed on.
    const std::string plain = payload.dump();

    const auto salt = randomBytes(kTransferSaltLength);
    const auto nonce = randomBytes(kAesGcmNonceSize);
    const auto key = deriveKey(passphrase, salt, kTransferExportIterations);
    const auto sealed = sealPayload(key, nonce, transferAssociatedData(kTransferVersion), plain);

    files::replaceFile(destination, headerText(salt, nonce, sealed));
    return counts;
}

} // namespace

tasks::Task<ExportCounts> exportConnections(std::vector<ConnectionEntry> entries, std::string passphrase,
                                            std::string appVersion, std::filesystem::path destination) {
    co_return co_await tasks::runOffMain(
        [&] { return writeTransferFile(entries, passphrase, appVersion, destination); });
}

std::string exportTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const auto seconds = floor<std::chrono::seconds>(milliseconds);
    const std::time_t whole = system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d0000Z", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>((milliseconds - seconds).count()));
    return text;
}

} // namespace vyr::store
