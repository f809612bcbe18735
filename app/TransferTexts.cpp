/*
 * Builds the French messages and the file names of the connection transfer, as plain text work
 * with no shared state and no disk access. One test of the extension, blind to case, decides both
 * whether a file counts as a transfer file and whether a name still needs the suffix, so the two
 * answers cannot disagree.
 */
#include "app/TransferTexts.h"

#include "platform/glib/GRef.h"
#include "platform/text/Text.h"

namespace vyr::app {

namespace {

// The plural "s" of the summaries: 0 and 1 take the singular.
const char* pluralS(std::size_t count) {
    return count >= 2 ? "s" : "";
}

// The path's extension comes with its dot, which is cut here: "a.ZQF" gives "ZQF". A name without
// a dot, or one like ".zqf" whose only dot leads, has no extension and gives "", on which
// substr(1) would throw.
std::string extensionOf(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

} // namespace

bool hasTransferExtension(const std::filesystem::path& file) {
    return text::lowercased(extensionOf(file)) == kTransferExtension;
}

std::filesystem::path withTransferExtension(const std::filesystem::path& file) {
    // A name such as "LISTE.ZQF" comes back untouched, capitals included, and is not suffixed
    // twice.
    if (hasTransferExtension(file))
        return file;
    return std::filesystem::path(file.string() + "." + kTransferExtension);
}

std::string suggestedExportName(GDateTime* now) {
    GUnique<char> date(g_date_time_format(now, "%Y%m%d"));
    return std::string("Vyr_Corvenshale_") + date.get() + "." + kTransferExtension;
}

std::string exportSummary(std::size_t written, std::size_t withoutPassword,
                          const std::filesystem::path& file) {
    std::string summary = std::to_string(written) + " connexion" + pluralS(written) + " exportée" +
                          pluralS(written) + " vers :\n" + file.string() + "\n\n";
    // These connections are already counted in `written`, so the paragraph qualifies the first
    // line and adds nothing to its total.
    if (withoutPassword > 0)
        summary += "⚠ " + std::to_string(withoutPassword) + " connexion" + pluralS(withoutPassword) +
                   " exportée" + pluralS(withoutPassword) +
                   " SANS mot de passe (déchiffrement impossible sur ce Mac).\n\n";
    summary += "Ce fichier contient vos mots de passe, protégés uniquement par votre phrase secrète. "
               "Ne le partagez pas, et supprimez-le une fois l'import terminé.";
    return summary;
}

std::string importSummary(std::size_t added, std::size_t skipped) {
    std::string summary =
        std::to_string(added) + " connexion" + pluralS(added) + " importée" + pluralS(added);
    // With 3 added and 1 skipped the text reads "3 connexions importées, 1 ignorée (déjà
    // présente)."; with none skipped the full stop follows the first part directly.
    if (skipped > 0)
        summary += ", " + std::to_string(skipped) + " ignorée" + pluralS(skipped) + " (déjà présente" +
                   pluralS(skipped) + ")";
    return summary + ".";
}

std::string rejectedExtensionText() {
    return std::string("Seuls les fichiers Vyr Corvenshale Data (.") + kTransferExtension +
           ") peuvent être importés.";
}

} // namespace vyr::app
