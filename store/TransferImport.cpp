#include "store/TransferImport.h"

#include "platform/files/FileError.h"
#include "platform/files/RegularFile.h"
#include "platform/tasks/OffMain.h"
#include "platform/text/JsonDocument.h"
#include "store/InvalidDataError.h"
#include "store/StrictBase64.h"
#include "store/TransferCrypto.h"
#include "store/TransferFormat.h"
#include "store/TransferRecord.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace vyr::store {

namespace {

using Json = nlohmann::json;

const char* const kNotTransferFile = "Ce fichier n'est pas un fichier Vyr Corvenshale Data valide.";
const char* const kUnsupportedAlgorithm = "Algorithme de chiffrement non pris en charge.";
const char* const kInvalidParameters = "Paramètres de chiffrement invalides.";
const char* const kCorrupt = "Fichier corrompu.";
const char* const kWrongPassphrase = "Phrase secrète incorrecte (ou fichier altéré).";

// The whole file, or nullopt when it cannot be read. Only regular files are read, so a FIFO or a
// device given as the file cannot block or feed the import forever.
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    try {
        return files::readRegularFile(path);
    } catch (const files::FileError&) {
        return std::nullopt;
    }
}

bool isStringEqualTo(const Json& header, const char* name, const char* expected) {
    const auto found = header.find(name);
    return found != header.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

// A JSON number's value as an integer, when it is one (1 and 1.0 alike).
std::optional<double> integralValue(const Json& value) {
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::floor(number) != number)
        return std::nullopt;
    return number;
}

// A number in plain decimal, never with an exponent: its shortest digits that read back as the
// same number, moved to their place (1e20 is "100000000000000000000", 1.5e-7 is "0.00000015").
std::string plainDecimal(double number) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, number, std::chars_format::scientific);
    if (error != std::errc())
        return "?";
    const std::string_view scientific(text, static_cast<std::size_t>(end - text));
    const auto e = scientific.find('e');
    std::string sign, digits;
    for (char c : scientific.substr(0, e)) {
        if (c == '-')
            sign = "-";
        else if (c != '.')
            digits += c;
    }
    // The decimal point goes after this many digits.
    const long point = 1 + std::strtol(std::string(scientific.substr(e + 1)).c_str(), nullptr, 10);
    const auto count = static_cast<long>(digits.size());
    if (point >= count)
        return sign + digits + std::string(static_cast<std::size_t>(point - count), '0');
    if (point <= 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
}

std::string versionText(const Json& version) {
    if (version.is_string())
        return version.get<std::string>();
    if (version.is_number_integer())
        return version.dump();
    if (version.is_number_float())
        return plainDecimal(version.get<double>());
    return "?";
}

void checkVersion(const Json& header) {
    const auto found = header.find("version");
    if (found != header.end() && integralValue(*found) == kTransferVersion)
        return;
    const std::string v = found == header.end() ? "?" : versionText(*found);
    throw InvalidDataError("Version du fichier non prise en charge (" + v +
                           "). Mettez à jour l'application.");
}

std::uint32_t iterationsOf(const Json& header) {
    const auto found = header.find("iterations");
    const auto value = found == header.end() ? std::nullopt : integralValue(*found);
    if (!value || *value < kTransferMinimumIterations || *value > kTransferMaximumIterations)
        throw InvalidDataError(kInvalidParameters);
    return static_cast<std::uint32_t>(*value);
}

std::string binaryMember(const Json& header, const char* name) {
    const auto found = header.find(name);
    if (found == header.end() || !found->is_string())
        throw InvalidDataError(kCorrupt);
    auto bytes = strictBase64Decode(found->get_ref<const std::string&>());
    if (!bytes)
        throw InvalidDataError(kCorrupt);
    return std::move(*bytes);
}

std::vector<ConnectionEntry> readTransferFile(const std::filesystem::path& file,
                                              const std::string& passphrase) {
    auto bytes = readWholeFile(file);
    if (!bytes)
        throw InvalidDataError(kNotTransferFile);
    std::string_view body = *bytes;
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);

    const Json header = text::parseJsonDocument(body);
    if (!header.is_object() || !isStringEqualTo(header, "format", kTransferFormatName))
        throw InvalidDataError(kNotTransferFile);
    checkVersion(header);
    if (!isStringEqualTo(header, "kdf", kTransferKdfName) ||
        !isStringEqualTo(header, "cipher", kTransferCipherName))
        throw InvalidDataError(kUnsupportedAlgorithm);
    const auto iterations = iterationsOf(header);

    const auto salt = binaryMember(header, "salt");
    const auto nonce = binaryMember(header, "nonce");
    const auto tag = binaryMember(header, "tag");
    const auto data = binaryMember(header, "data");
    if (salt.size() < kTransferSaltLength || nonce.size() != kAesGcmNonceSize ||
        tag.size() != kAesGcmTagSize || data.empty())
        throw InvalidDataError(kCorrupt);

    const auto key = deriveKey(passphrase, salt, iterations);
    const auto plain = openPayload(key, nonce, tag, transferAssociatedData(kTransferVersion), data);
    if (!plain)
        throw InvalidDataError(kWrongPassphrase);

    const Json payload = text::parseJsonDocument(*plain);
    if (!payload.is_object())
        throw InvalidDataError(kCorrupt);
    std::vector<ConnectionEntry> entries;
    const auto connections = payload.find("connections");
    if (connections != payload.end() && connections->is_array()) {
        entries.reserve(connections->size());
        for (const auto& record : *connections)
            entries.push_back(connectionEntryFromTransferRecord(record));
    }
    return entries;
}

} // namespace

tasks::Task<std::vector<ConnectionEntry>> importConnections(std::filesystem::path file,
                                                            std::string passphrase) {
    co_return co_await tasks::runOffMain([&] { return readTransferFile(file, passphrase); });
}

} // namespace vyr::store
