// The transfer-file reader on any file: it reads a list or refuses with one of its documented
// texts, never with an error of another kind (a file holding a NUL byte always as not a transfer
// file), and leaves the file as it was.

#include "fuzz/FuzzSupport.h"
#include "platform/tasks/Spawn.h"
#include "store/InvalidDataError.h"
#include "store/TransferFailure.h"
#include "store/TransferImport.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <regex>
#include <set>

using namespace vyr;

namespace {

bool documented(const std::string& text) {
    static const std::set<std::string> texts = {
        "Ce fichier n'est pas un fichier Vyr Corvenshale Data valide.",
        "Algorithme de chiffrement non pris en charge.",
        "Paramètres de chiffrement invalides.",
        "Fichier corrompu.",
        "Phrase secrète incorrecte (ou fichier altéré).",
        "Dérivation de clé impossible.",
    };
    // The version as written in the file: plain decimal or a text (which may hold anything).
    static const std::regex version(
        R"(Version du fichier non prise en charge \(([\s\S]*)\)\. Mettez à jour l'application\.)");
    return texts.count(text) == 1 || std::regex_match(text, version);
}

tasks::Task<void> import(std::filesystem::path file, std::string& outcome, bool& done) {
    try {
        co_await store::importConnections(file, "phrase secrète du fuzz");
        outcome = "read";
    } catch (const store::InvalidDataError& error) {
        outcome = error.what();
    } catch (const store::TransferFailure& error) {
        outcome = error.what();
    } catch (...) {
        fuzz::fail("an error of another kind");
    }
    done = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto file = fuzz::scratch() / "import.zqf";
    fuzz::writeFile(file, bytes);
    std::string outcome;
    bool done = false;
    tasks::startTask(import(file, outcome, done));
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
    fuzz::check(outcome == "read" || documented(outcome), "a refusal outside the documented texts");
    // JSON has no place for a NUL byte: a file holding one is not a transfer file at all.
    fuzz::check(bytes.find('\0') == std::string::npos ||
                    outcome == "Ce fichier n'est pas un fichier Vyr Corvenshale Data valide.",
                "a file with a NUL byte was not refused as such");
    fuzz::check(fuzz::readFile(file) == bytes, "the import changed its file");
    return 0;
}
